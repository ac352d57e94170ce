#pragma once
// A paint device that keeps only the texts painted on it: what a user reads,
// where, and in which font, so a test can tell whether two texts overlap
// without looking at anti-aliased pixels.

#include <QFont>
#include <QPaintDevice>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

struct RecordedText
{
  QString text;
  QPointF baseline;   // start of the baseline, in device coordinates
  QFont   font;
  // Where the glyphs leave ink. The font's full line (ascent and descent) is
  // taller than the strip's text lines, so lines that read apart would
  // seem to touch.
  QRectF ink() const;
};

class TextRecorder : public QPaintDevice
{
public:
  // Size and resolution of the device painted on for real, so the texts
  // are laid out as there.
  explicit TextRecorder(const QPaintDevice& like);
  ~TextRecorder() override;
  QPaintEngine* paintEngine() const override;

  std::vector<RecordedText> texts;

protected:
  int metric(PaintDeviceMetric m) const override;

private:
  const QPaintDevice&           m_like;
  std::unique_ptr<QPaintEngine> m_engine;
};

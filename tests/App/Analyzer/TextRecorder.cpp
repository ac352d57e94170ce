/*
 * Records the texts a QPainter draws by giving painters a custom paint engine that appends each
 * text item, with its baseline mapped into device coordinates and its font, to the recorder's
 * texts vector; paths, polygons and pixmaps are discarded. The recorder reports the size and
 * resolution metrics of the device it was built from, so text is laid out as it would be there.
 * The engine refers to the recorder's texts and the recorder to that device, so both must outlive
 * their users.
 */
#include "TextRecorder.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QTransform>

namespace
{
// Keeps each text item with its baseline mapped through the painter's
// transform (a widget rendered on the device is painted with an offset);
// shapes and pictures are dropped.
class TextRecordingEngine : public QPaintEngine
{
public:
  explicit TextRecordingEngine(std::vector<RecordedText>& texts) : QPaintEngine(AllFeatures), m_texts(texts) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  // Only a transform change is kept; later text items are mapped with the last transform seen,
  // which starts as the identity.
  void updateState(const QPaintEngineState& state) override
  {
    if (state.state() & DirtyTransform)
    {
      m_transform = state.transform();
    }
  }
  void drawTextItem(const QPointF& p, const QTextItem& item) override
  {
    m_texts.push_back({ item.text(), m_transform.map(p), item.font() });
  }
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  Type type() const override { return User; }

private:
  std::vector<RecordedText>& m_texts;
  QTransform                 m_transform;
};
}   // namespace

// The tight bounding rectangle is relative to the baseline origin (its top is negative, above the
// baseline), so translating it by the baseline gives the ink in device coordinates.
QRectF RecordedText::ink() const
{
  return QFontMetricsF(font).tightBoundingRect(text).translated(baseline);
}

// The texts member is declared before m_engine, so it already exists when the engine takes its
// reference.
TextRecorder::TextRecorder(const QPaintDevice& like)
  : m_like(like), m_engine(std::make_unique<TextRecordingEngine>(texts))
{
}

TextRecorder::~TextRecorder() {}

QPaintEngine* TextRecorder::paintEngine() const
{
  return m_engine.get();
}

// Each metric is forwarded to the device given at construction; any other metric falls back to
// QPaintDevice.
int TextRecorder::metric(PaintDeviceMetric m) const
{
  switch (m)
  {
  case PdmWidth: return m_like.width();
  case PdmHeight: return m_like.height();
  case PdmWidthMM: return m_like.widthMM();
  case PdmHeightMM: return m_like.heightMM();
  case PdmDpiX: return m_like.logicalDpiX();
  case PdmDpiY: return m_like.logicalDpiY();
  case PdmPhysicalDpiX: return m_like.physicalDpiX();
  case PdmPhysicalDpiY: return m_like.physicalDpiY();
  case PdmDepth: return m_like.depth();
  case PdmNumColors: return m_like.colorCount();
  case PdmDevicePixelRatio: return m_like.devicePixelRatio();
  default: return QPaintDevice::metric(m);
  }
}

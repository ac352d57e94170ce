/*
 * Turns captured block lists and a set of checked labels into coloured fill rectangles for the
 * mode colour map. forEachModeFill is the entry point: it checks its input, then by kind names
 * each block from its intra mode, intra tool, inter or block-copy, transform or CTU texts. It
 * calls the sink for each block whose name matches a checked label, in that label's colour with
 * the input's alpha. Kind 0 instead fills whole INTRA, INTER and IBC lists in fixed colours.
 * modeColorFills collects the same calls into a vector.
 */
#include "ModeColorMap.h"

#include <algorithm>
#include <functional>

namespace
{
typedef std::function<QString(int)> BlockName;

// The non-empty pieces of text between any of the separator characters. A
// plain scan: the map names every block of a picture at each paint.
QStringList splitAtAny(const QString& text, QLatin1String separators)
{
  QStringList parts;
  int         start = 0;
  // The loop runs one past the end so the last piece is flushed: "a:(b)" split at "():" yields a
  // and b.
  for (int i = 0; i <= text.size(); i++)
  {
    if (i == text.size() || separators.contains(text[i]))
    {
      if (i > start)
      {
        parts.append(text.mid(start, i - start));
      }
      start = i + 1;
    }
  }
  return parts;
}

QStringList modeParts(const QString& mode)
{
  return splitAtAny(mode, QLatin1String(": (^W)"));
}

// Every block i of rects whose name equals a checked label, for names [0, count).
// Each block is named once, not once per checked label: naming parses texts.
void fillNamed(const ModeColorInput& in, const QList<QRect>& rects, int count, const BlockName& name,
               const ModeFillSink& fill)
{
  // names is sized by the shorter of count and the rects, so no index passes either list.
  QVector<QString> names(std::max(0, std::min(count, rects.size())));
  for (int i = 0; i < names.size(); i++)
  {
    names[i] = name(i);
  }
  // Fills follow the order of the checked items, so a sink that batches by colour sees each
  // label's blocks as one run.
  for (auto item = in.items->cbegin(); item != in.items->cend(); ++item)
  {
    QColor color = item.value();
    color.setAlpha(in.alpha);
    for (int i = 0; i < names.size(); i++)
    {
      if (names[i] == item.key())
      {
        fill(rects[i], color);
      }
    }
  }
}

void fillPredModes(const ModeColorInput& in, const ModeFillSink& fill)
{
  const CaptureLists& l = *in.lists;
  struct Row
  {
    const char*         label;
    QColor              color;
    const QList<QRect>& rects;
  };
  const Row rows[3] = { { "INTRA", QColor(255, 51, 51), l.m_intraRects[in.chType] },
                        { "INTER", QColor(88, 242, 138), l.m_interRects[in.chType] },
                        { "IBC", QColor(0, 102, 255), l.m_ibcRects[in.chType] } };
  // Labels other than INTRA, INTER and IBC are ignored. Each matching label fills its whole list
  // in a fixed colour, and the checked colour is not used.
  for (const QString& key: in.items->keys())
  {
    for (const Row& row: rows)
    {
      if (key == QLatin1String(row.label))
      {
        QColor color = row.color;
        color.setAlpha(in.alpha);
        for (const QRect& r: row.rects)
        {
          fill(r, color);
        }
      }
    }
  }
}

QString intraModeName(const QString& mode)
{
  const QStringList parts = modeParts(mode);
  if (parts.isEmpty())
  {
    return QString();
  }
  // A first part of IDX is named MIP, so every MIP block shares one label whatever its index.
  return parts[0] == QLatin1String("IDX") ? QStringLiteral("MIP") : parts[0];
}

QString intraToolName(const QString& kind, const QString& mode, const QString& tool)
{
  if (!kind.contains(tool))
  {
    return QString();
  }
  const QStringList parts = modeParts(mode);
  if (parts.isEmpty())
  {
    return QString();
  }
  // A block counts for the tool only when its kind text contains the tool's name; for an IDX mode
  // the second part names it, otherwise the first.
  return parts[0] == QLatin1String("IDX") && parts.size() > 1 ? parts[1] : parts[0];
}

// Block-copy blocks carry "IBC" without brackets: their names take the
// "_PU" rows of the statistics instead.
QString interBlockName(const QString& kind, const QString& mode)
{
  return kind == QLatin1String("IBC") ? mode + "_PU" : InterModeToModeString(kind, mode);
}

// A CTU square cut at the picture's last column and row.
QList<QRect> clippedCtus(const ModeColorInput& in)
{
  QList<QRect> rects;
  for (const QRect& r: in.lists->m_ctuRects)
  {
    // Built from corner points so the inclusive right and bottom clamp to the last column and row:
    // a 128-wide CTU at x 1792 in a 1900-wide picture ends at 1899.
    rects.append(QRect(QPoint(r.left(), r.top()),
                       QPoint(std::min(r.right(), in.picWidth - 1), std::min(r.bottom(), in.picHeight - 1))));
  }
  return rects;
}
}   // namespace

QString InterModeToModeString(const QString& kind, const QString& mode)
{
  // The part inside the first brackets is the mode: kind A(B) gives B, or B_m with mode text m.
  const QStringList parts = splitAtAny(kind, QLatin1String("()"));
  if (parts.size() < 2)
  {
    return QString();
  }
  return mode.isEmpty() ? parts[1] : parts[1] + "_" + mode;
}

QVector<ModeFill> modeColorFills(const ModeColorInput& in)
{
  QVector<ModeFill> fills;
  forEachModeFill(in, [&fills](const QRect& rect, const QColor& color) { fills.append({ rect, color }); });
  return fills;
}

void forEachModeFill(const ModeColorInput& in, const ModeFillSink& fill)
{
  // Only channels 0 and 1 have lists; any other channel, or no checked items, produces no fills.
  if (in.lists == nullptr || in.items == nullptr || in.items->isEmpty() || in.chType < 0 || in.chType > 1)
  {
    return;
  }
  const CaptureLists& l  = *in.lists;
  const int           ch = in.chType;
  switch (in.kind)
  {
  case 0: fillPredModes(in, fill); break;
  case 3:
  case 5:
  {
    const QList<QString>& modes = l.m_intraModeTexts[ch];
    fillNamed(in, l.m_intraRects[ch], modes.size(), [&](int i) { return intraModeName(modes[i]); }, fill);
    break;
  }
  case 6:
  case 7:
  case 8:
  case 9:
  {
    // Kinds 6 to 9 pick the tool name by offset, and it must appear in the block's kind text.
    static const char* const tools[4] = { "MIP", "MRLP", "PDPC", "ISP" };
    const QString            tool     = QLatin1String(tools[in.kind - 6]);
    const QList<QString>&    kinds    = l.m_intraKindTexts[ch];
    const QList<QString>&    modes    = l.m_intraModeTexts[ch];
    fillNamed(in, l.m_intraRects[ch], std::min(kinds.size(), modes.size()),
              [&](int i) { return intraToolName(kinds[i], modes[i], tool); }, fill);
    break;
  }
  case 10:
  case 11:
  {
    // Kind 11 reads the block-copy lists and kind 10 the inter ones, both named the same way.
    const bool            ibc   = in.kind == 11;
    const QList<QString>& kinds = ibc ? l.m_ibcKindTexts[ch] : l.m_interKindTexts[ch];
    const QList<QString>& modes = ibc ? l.m_ibcModeTexts[ch] : l.m_interModeTexts[ch];
    const QList<QRect>&   rects = ibc ? l.m_ibcRects[ch] : l.m_interRects[ch];
    fillNamed(in, rects, std::min(kinds.size(), modes.size()),
              [&](int i) { return interBlockName(kinds[i], modes[i]); }, fill);
    break;
  }
  case 13:
  case 14:
  case 15:
  {
    // Kinds 13 to 15 index the per-component transform labels, over the channel's transform units.
    const QList<QString>& labels = l.m_trClassTexts[in.kind - 13];
    fillNamed(in, l.m_tuRects[ch], labels.size(), [&](int i) { return labels[i]; }, fill);
    break;
  }
  case 16:
  case 17:
  {
    const QList<QString>& labels = l.m_lfnstTexts[ch];
    fillNamed(in, l.m_tuRects[ch], labels.size(), [&](int i) { return labels[i]; }, fill);
    break;
  }
  case 18:
  case 19:
  case 20:
  case 21:
  case 22:
  case 23:
  {
    // Kinds 18 to 20 read SAO labels by component and 21 to 23 ALF labels, all over the same
    // clipped CTU squares.
    const QList<QString>& labels =
      in.kind <= 20 ? l.m_saoTypeTexts[in.kind - 18] : l.m_alfFilterTexts[in.kind - 21];
    fillNamed(in, clippedCtus(in), labels.size(), [&](int i) { return labels[i]; }, fill);
    break;
  }
  default: break;
  }
}

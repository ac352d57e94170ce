/*
 * Shows one category of a Stats record as a pie chart painted on this widget and as the rows of an
 * attached table. statsValues picks the array of counts or areas and its length, and statsLabel
 * names each index; paintEvent and tableUpdate both go through these two, so the chart and the
 * table show the same numbers. The chart zooms with the wheel and pans by dragging. Each table row
 * has a checkbox: toggling it records its label and colour in m_pCheckedItems, and a click on it
 * is checked against the main view's display mode before that view repaints.
 */
#include "DockStatsPaintWidget.h"

#include "MainPaintWidget.h"
#include "SortTableWidgetItem.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>
#include <QWheelEvent>

#include <cmath>

// 71 RGB triples; entry i colours chart slice i and table row i.
const unsigned char g_statsPieColors[71][3] = {
  { 255, 51, 51 },   { 88, 242, 138 },  { 0, 102, 255 },   { 188, 36, 224 },  { 216, 21, 103 },  { 230, 97, 4 },
  { 72, 57, 42 },    { 140, 38, 34 },   { 199, 98, 0 },    { 230, 247, 186 }, { 232, 164, 93 },  { 44, 252, 18 },
  { 151, 14, 21 },   { 182, 251, 5 },   { 116, 22, 70 },   { 145, 35, 71 },   { 33, 5, 77 },     { 59, 242, 232 },
  { 209, 14, 14 },   { 158, 92, 72 },   { 153, 138, 32 },  { 189, 240, 31 },  { 49, 178, 99 },   { 66, 166, 31 },
  { 118, 172, 96 },  { 215, 203, 168 }, { 136, 206, 29 },  { 29, 237, 0 },    { 136, 226, 163 }, { 176, 230, 35 },
  { 220, 206, 143 }, { 34, 67, 9 },     { 175, 68, 24 },   { 165, 88, 187 },  { 163, 40, 8 },    { 233, 14, 74 },
  { 200, 83, 180 },  { 223, 106, 57 },  { 69, 218, 198 },  { 53, 80, 64 },    { 30, 145, 0 },    { 148, 11, 145 },
  { 59, 173, 98 },   { 40, 243, 81 },   { 116, 183, 201 }, { 212, 59, 132 },  { 9, 148, 161 },   { 12, 150, 188 },
  { 111, 70, 95 },   { 40, 247, 212 },  { 111, 141, 172 }, { 57, 148, 209 },  { 129, 159, 101 }, { 99, 36, 246 },
  { 48, 12, 182 },   { 246, 201, 21 },  { 140, 137, 89 },  { 226, 226, 138 }, { 207, 57, 52 },   { 174, 125, 165 },
  { 140, 91, 151 },  { 12, 23, 137 },   { 81, 162, 5 },    { 31, 43, 232 },   { 188, 243, 207 }, { 140, 89, 55 },
  { 154, 141, 83 },  { 180, 113, 124 }, { 124, 182, 14 },  { 140, 93, 24 },   { 230, 143, 24 },
};

namespace
{
QColor pieColour(int i, int alpha)
{
  // i % 71 keeps the index inside the table. A category with 72 entries therefore gives its last
  // index, 71, entry 0, the same colour as index 0.
  const unsigned char* c = g_statsPieColors[i % 71];
  return QColor(c[0], c[1], c[2], alpha);
}

QCheckBox* boxOfRow(QTableWidget* table, int row)
{
  // Column 3 holds a centring container rather than the checkbox itself (see
  // addStatTableListSource), so the box is looked up among the container's children. A row without
  // one gives null.
  QWidget* container = table->cellWidget(row, 3);
  return container != nullptr ? container->findChild<QCheckBox*>() : nullptr;
}
}   // namespace

// Returns the array shown for kind and writes its length to count. statsType 1 selects the area
// arrays; any other value selects the counts. An unknown kind gives null with count 0, and both
// callers then do nothing with it.
const int* statsValues(const Stats& st, int kind, int& count)
{
  const bool area = st.statsType == 1;
  struct Shown
  {
    const int* counts;
    const int* areas;
    int        n;
  };
  // Rows must stay in StatsMode order, so that shown[kind] is the row for kind. Each n must not
  // exceed its array's length, because callers read values[0] to values[n - 1].
  const Shown shown[NUM_STATS_MODES] = {
    { st.predModeCount[0], st.predModeArea[0], 3 },
    { st.lumaSizeCount, st.lumaSizeArea, 72 },
    { st.chromaSizeCount, st.chromaSizeArea, 72 },
    { st.intraLumaCount, st.intraLumaArea, 68 },
    { st.spareChromaCount, st.spareChromaArea, 71 },
    { st.intraChromaCount, st.intraChromaArea, 71 },
    { st.mipCount, st.mipArea, 35 },
    { st.mrlCount, st.mrlArea, 67 },
    { st.pdpcCount, st.pdpcArea, 67 },
    { st.ispCount, st.ispArea, 67 },
    { st.interModeCount, st.interModeArea, 14 },
    { st.ibcModeCount, st.ibcModeArea, 3 },
    { st.partTypeCount, st.partTypeArea, 8 },
    { st.trTypeCount[0], st.trTypeArea[0], NUM_TR_CLASSES },
    { st.trTypeCount[1], st.trTypeArea[1], NUM_TR_CLASSES },
    { st.trTypeCount[2], st.trTypeArea[2], NUM_TR_CLASSES },
    { st.lfnstCount[0], st.lfnstArea[0], 3 },
    { st.lfnstCount[1], st.lfnstArea[1], 3 },
    { st.saoCount[0], st.saoCount[0], 6 },
    { st.saoCount[1], st.saoCount[1], 6 },
    { st.saoCount[2], st.saoCount[2], 6 },
    { st.alfCount[0], st.alfCount[0], 26 },
    { st.alfCount[1], st.alfCount[1], 9 },
    { st.alfCount[2], st.alfCount[2], 9 },
  };
  if (kind < 0 || kind >= NUM_STATS_MODES)
  {
    count = 0;
    return nullptr;
  }
  count = shown[kind].n;
  return area ? shown[kind].areas : shown[kind].counts;
}

QString statsLabel(int kind, int i)
{
  // i is not range-checked here. Callers pass only indices below the count from statsValues, so
  // each label array needs at least that many entries.
  switch (kind)
  {
  case STATS_PRED_MODE: return g_predModeLabels[i];
  case STATS_LUMA_SIZE: return g_lumaSizeLabels[i];
  case STATS_CHROMA_SIZE: return g_chromaSizeLabels[i];
  case STATS_INTRA_LUMA:
  case STATS_INTRA_MRL:
  case STATS_INTRA_PDPC:
  case STATS_INTRA_ISP: return g_intraLumaLabels[i];
  case STATS_SPARE_CHROMA:
  case STATS_INTRA_CHROMA: return g_intraChromaLabels[i];
  case STATS_INTRA_MIP: return g_mipLabels[i];
  case STATS_INTER: return g_interModeLabels[i];
  case STATS_IBC: return g_ibcModeLabels[i];
  case STATS_PART_TYPE: return g_partTypeLabels[i];
  case STATS_TR_TYPE_Y:
  case STATS_TR_TYPE_CB:
  case STATS_TR_TYPE_CR: return g_trTypeLabels[i];
  case STATS_LFNST_LUMA:
  case STATS_LFNST_CHROMA: return g_lfnstLabels[i];
  case STATS_SAO_Y:
  case STATS_SAO_CB:
  case STATS_SAO_CR: return g_saoLabels[i];
  case STATS_ALF_Y: return g_alfLumaLabels[i];
  case STATS_ALF_CB:
  case STATS_ALF_CR: return g_alfChromaLabels[i];
  default: return QString();
  }
}

DockStatsPaintWidget::DockStatsPaintWidget(QWidget* parent)
  : QWidget(parent), m_pCheckedItems(new QMap<QString, QColor>)
{
  setAutoFillBackground(true);
  QPalette palette;
  for (QPalette::ColorGroup group: { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
  {
    palette.setBrush(group, backgroundRole(), QBrush(Qt::black));
  }
  setPalette(palette);
  setAcceptDrops(true);
  setMouseTracking(true);
}

DockStatsPaintWidget::~DockStatsPaintWidget()
{
  m_pCheckedItems->clear();
  delete m_pCheckedItems;
}

// ascending is an int flag: 1 sorts ascending and any other value sorts descending. Both values
// are only stored and take effect at the next tableUpdate.
void DockStatsPaintWidget::setOrder(int column, int ascending)
{
  m_sortColumn    = column;
  m_sortAscending = ascending;
}

void DockStatsPaintWidget::setMainPaint(MainPaintWidget* widget)
{
  m_pMainPaint = widget;
}

// ---- Chart ------------------------------------------------------------------

void DockStatsPaintWidget::paintEvent(QPaintEvent* event)
{
  // Nothing is drawn until a Stats record is attached.
  if (m_pStats == nullptr)
  {
    return;
  }
  int        count  = 0;
  const int* values = statsValues(*m_pStats, m_pStats->statsMode, count);
  drawStatsCircle(StatsMode(m_pStats->statsMode), values, count);
}

// Two passes run over the same values, slices first and labels second, so no slice drawn later
// covers a label. Zero values are skipped in both passes and take no angle.
void DockStatsPaintWidget::drawStatsCircle(StatsMode kind, const int* values, int count)
{
  if (count < 1)
  {
    return;
  }
  // Summed as a double so that the shares below are fractions. If every value is 0, the total is
  // 0, but every value is then skipped, so nothing is divided by it.
  double total = 0;
  for (int i = 0; i < count; i++)
  {
    total += values[i];
  }
  const QPoint centre(width() / 2, height() / 2);
  // At zoom 1, the radius leaves 20 pixels above and below the pie. grown equals radius × m_zoom;
  // for example, height 440 gives radius 200, and zoom 1.5 gives grown 300 with the corner 300
  // pixels left of and above the centre.
  const int    radius = (height() - 40) / 2;
  const double grown  = radius + (m_zoom - 1) * radius;
  const QPoint corner(int(centre.x() - grown), int(centre.y() - grown));
  double acc = 0;
  for (int i = 0; i < count; i++)
  {
    if (values[i] != 0)
    {
      // Angles run clockwise from the top. Slice i starts at 90 − acc in the painter's
      // counter-clockwise degrees, and drawFillArc sweeps it negatively. Values {1, 3} give sweeps
      // of 90 and 270, so the first slice runs from twelve to three o'clock.
      const double sweep = values[i] / total * 360;
      drawFillArc(centre, corner, 90 - acc, sweep, pieColour(i, 255));
      acc += sweep;
    }
  }
  acc         = 0;
  // Equals grown up to rounding, so the label ticks start on the rim.
  const int r = int(radius * m_zoom);
  for (int i = 0; i < count; i++)
  {
    if (values[i] != 0)
    {
      const double share = values[i] / total;
      // acc + share × 180 is the middle of the slice, in the same clockwise-from-top angle. For
      // {1, 3}, the first label sits at 45° and the second at 90 + 135 = 225°.
      drawText(centre, r, acc + share * 180, kind, values[i], share * 100, i);
      acc += share * 360;
    }
  }
}

void DockStatsPaintWidget::drawFillArc(QPoint centre, QPoint corner, double start, double sweep, QColor colour)
{
  // The square's side is recovered from the corner's vertical distance to the centre, so callers
  // pass only the centre and the corner. The path is a closed wedge from the centre along the arc.
  const int    side = 2 * (centre.y() - corner.y());
  QPainterPath path;
  path.moveTo(centre);
  path.arcTo(QRectF(corner.x(), corner.y(), side, side), start, -sweep);
  path.closeSubpath();
  // Each call opens its own painter on this widget and translates it by m_pan, so all slices and
  // labels move together.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(m_pan);
  painter.fillPath(path, QBrush(colour));
}

void DockStatsPaintWidget::drawText(QPoint centre, int radius, double angle, StatsMode kind, int value,
                                    double percent, int index)
{
  // angle is clockwise from the top, so x grows with sin and y shrinks with cos, since screen y
  // points down. at(f) is the point f × radius out along that direction.
  const double sn = std::sin(angle * M_PI / 180), cs = std::cos(angle * M_PI / 180);
  const auto   at = [&](double f) {
    return QPoint(int(centre.x() + f * radius * sn), int(centre.y() - f * radius * cs));
  };
  const QString countText   = QString::asprintf("%d", value);
  const QString percentText = QString::asprintf("%.2f%%", percent);
  const QString label       = statsLabel(kind, index);
  QPainter      painter(this);
  painter.translate(m_pan);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::darkGray, 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
  painter.setPen(pen);
  // A short tick runs from the rim out to 1.09 radii. The value is printed inside the slice at 0.8
  // radii, and the label just outside at 1.1.
  painter.drawLine(at(1.0), at(1.09));
  pen.setColor(Qt::white);
  painter.setPen(pen);
  // The Stats percent flag chooses between the share with two decimals and the raw value.
  painter.drawText(at(0.8), m_pStats != nullptr && m_pStats->percent ? percentText : countText);
  painter.drawText(at(1.1), label);
}

void DockStatsPaintWidget::wheelEvent(QWheelEvent* event)
{
  // A standard wheel notch of 120 changes the zoom by 0.12. A step that would leave the zoom at or
  // below 0.5 is dropped whole, so the zoom stays above 0.5.
  const double z = m_zoom + event->angleDelta().y() / 1000.0;
  if (z > 0.5)
  {
    m_zoom = z;
    repaint();
  }
}

void DockStatsPaintWidget::mousePressEvent(QMouseEvent* event)
{
  // The press only anchors the drag; no pan happens until the pointer moves.
  m_lastMousePos = event->pos();
  m_dragging     = true;
  repaint();
}

void DockStatsPaintWidget::mouseMoveEvent(QMouseEvent* event)
{
  if (m_dragging)
  {
    // The pointer's travel since the last event is added to m_pan, which every chart painter
    // translates by.
    m_pan += QPointF(event->pos()) - m_lastMousePos;
    m_lastMousePos = event->pos();
  }
  // Repaints on every move, whether dragging or not.
  repaint();
}

void DockStatsPaintWidget::mouseReleaseEvent(QMouseEvent* event)
{
  m_dragging = false;
}

// ---- Table ------------------------------------------------------------------

void DockStatsPaintWidget::tableUpdate()
{
  // Without a table nothing happens; without a Stats record the table is left empty.
  if (m_pTable == nullptr)
  {
    return;
  }
  m_pTable->clearContents();
  // With the rows removed, addStatTableListSource appends the new rows from row 0.
  m_pTable->setRowCount(0);
  if (m_pStats == nullptr)
  {
    return;
  }
  int        count  = 0;
  const int* values = statsValues(*m_pStats, m_pStats->statsMode, count);
  double     total  = 0;
  for (int i = 0; i < count; i++)
  {
    total += values[i];
  }
  for (int i = 0; i < count; i++)
  {
    // A zero value is written as 0 without dividing, which also covers an all-zero category whose
    // total is 0.
    const double percent = values[i] != 0 ? values[i] / total * 100 : 0;
    // The alpha of 150 is not kept: only r, g and b go onto the row's checkbox.
    WriteStat(StatsMode(m_pStats->statsMode), values[i], percent, i, pieColour(i, 150));
  }
  // Sorting happens once all rows are in, by the column and direction set through setOrder.
  m_pTable->sortItems(m_sortColumn, m_sortAscending == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Fills rows the same way tableUpdate does, but from an array the caller supplies; it neither
// clears nor sorts the table, and it needs m_pTable set.
void DockStatsPaintWidget::writeStatsTable(StatsMode kind, int* values, int count)
{
  double total = 0;
  for (int i = 0; i < count; i++)
  {
    total += values[i];
  }
  for (int i = 0; i < count; i++)
  {
    const double percent = values[i] != 0 ? values[i] / total * 100 : 0;
    WriteStat(kind, values[i], percent, i, pieColour(i, 150));
  }
}

void DockStatsPaintWidget::WriteStat(StatsMode kind, int value, double percent, int index, QColor colour)
{
  // Rows are written only for kinds inside StatsMode.
  if (kind >= NUM_STATS_MODES || kind < 0)
  {
    return;
  }
  addStatTableListSource(statsLabel(kind, index), index, QString::number(value), QString::number(percent, 'f', 2),
                         colour);
}

void DockStatsPaintWidget::addStatTableListSource(const QString& label, int index, const QString& count,
                                                  const QString& percent, QColor colour)
{
  // Read before insertRow, so the new row is appended after the existing ones.
  const int  row       = m_pTable->rowCount();
  QWidget*   container = new QWidget();
  QCheckBox* box       = new QCheckBox();
  // The box carries its label and colour as dynamic properties. changeCheckBox reads them back
  // through sender(), so no row lookup is needed, and sorting that moves rows does not matter.
  box->setProperty("Mode", label);
  box->setProperty("r", colour.red());
  box->setProperty("g", colour.green());
  box->setProperty("b", colour.blue());
  box->setFocusPolicy(Qt::NoFocus);
  container->setFocusPolicy(Qt::NoFocus);
  QHBoxLayout* layout = new QHBoxLayout(container);
  layout->addWidget(box);
  layout->setAlignment(Qt::AlignCenter);
  layout->setContentsMargins(0, 0, 0, 0);

  m_pTable->insertRow(row);
  const auto centred = [](QTableWidgetItem* item) {
    item->setTextAlignment(Qt::AlignCenter);
    return item;
  };
  m_pTable->setItem(row, 0, centred(new QTableWidgetItem(label)));
  m_pTable->setItem(row, 1, centred(new SortTableWidgetItem(count)));
  m_pTable->setItem(row, 2, centred(new QTableWidgetItem(percent)));
  m_pTable->setCellWidget(row, 3, container);
  // Column 4 keeps the index that the label and colour were taken from.
  m_pTable->setItem(row, 4, new SortTableWidgetItem(QString::number(index)));
  m_pTable->resizeColumnsToContents();
  // The two signals reach differently. toggled fires on every change of state, including
  // setChecked in xSetAllBoxes and xRefuse, and keeps m_pCheckedItems in step. clicked fires only
  // on a user click and runs the display-mode check.
  connect(box, SIGNAL(clicked()), this, SLOT(validationChannel()));
  connect(box, SIGNAL(toggled(bool)), this, SLOT(changeCheckBox(bool)));
}

void DockStatsPaintWidget::xSetAllBoxes(bool checked)
{
  if (m_pTable == nullptr)
  {
    return;
  }
  for (int row = 0; row < m_pTable->rowCount(); row++)
  {
    if (QCheckBox* box = boxOfRow(m_pTable, row))
    {
      // Each box whose state changes emits toggled, so the map follows; no mode check or main-view
      // repaint runs.
      box->setChecked(checked);
    }
  }
}

void DockStatsPaintWidget::ResetCheckBox()
{
  xSetAllBoxes(false);
}

void DockStatsPaintWidget::AllSelectCheckBox()
{
  xSetAllBoxes(true);
}

void DockStatsPaintWidget::changeCheckBox(bool on)
{
  // on is not used; the state is read from the box itself.
  QCheckBox* box = qobject_cast<QCheckBox*>(sender());
  if (box == nullptr)
  {
    return;
  }
  const QString label = box->property("Mode").toString();
  if (box->isChecked())
  {
    // Entries are keyed by label with alpha 100, so rows with equal labels would share one entry.
    m_pCheckedItems->insert(label, QColor(box->property("r").toInt(), box->property("g").toInt(),
                                          box->property("b").toInt(), 100));
  }
  else
  {
    m_pCheckedItems->remove(label);
  }
}

bool DockStatsPaintWidget::xRefuse(const char* text)
{
  if (QCheckBox* box = qobject_cast<QCheckBox*>(sender()))
  {
    // Unchecking the sender emits toggled, so changeCheckBox drops the label that the click had
    // added.
    box->setChecked(false);
  }
  showMessage(text);
  return false;
}

bool DockStatsPaintWidget::validationChannel()
{
  // A picture-only main view refuses every box.
  if (m_pMainPaint != nullptr && m_pMainPaint->m_picOnly)
  {
    return xRefuse("Available in Info display mode.");
  }
  if (m_pMainPaint != nullptr && m_pStats != nullptr)
  {
    // Luma-only categories need component 0 on the main view, and chroma-only categories need any
    // other component; every other category passes in either.
    switch (m_pStats->statsMode)
    {
    case STATS_INTRA_LUMA:
    case STATS_INTRA_MIP:
    case STATS_INTRA_MRL:
    case STATS_INTRA_PDPC:
    case STATS_INTRA_ISP:
    case STATS_TR_TYPE_Y:
    case STATS_LFNST_LUMA:
      if (m_pMainPaint->m_compID != 0)
      {
        return xRefuse("Available in Luma display mode.");
      }
      break;
    case STATS_INTRA_CHROMA:
    case STATS_TR_TYPE_CB:
    case STATS_TR_TYPE_CR:
    case STATS_LFNST_CHROMA:
      if (m_pMainPaint->m_compID == 0)
      {
        return xRefuse("Available in Chroma display mode.");
      }
      break;
    default: break;
    }
  }
  if (m_pMainPaint != nullptr)
  {
    // An accepted click repaints the main view.
    m_pMainPaint->repaint();
  }
  return true;
}

void DockStatsPaintWidget::showMessage(QString text)
{
  QMessageBox box;
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  // Modal: returns only once the user presses OK.
  box.exec();
}

// The main window's syntax-table painters: each copies one pair of the
// picture widget's row lists into its table.

#include "SyntaxTablePainters.h"

#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "TableWidget.h"
#include "WidgetPointers.h"

#include <algorithm>

namespace
{

QString rowText(const std::string& text)
{
  // The explicit length makes the whole byte string decode as UTF-8; the conversion does not stop
  // at the first null.
  return QString::fromUtf8(text.data(), int(text.size()));
}

// The two pointers to members let each draw method name its own pair of picture-widget lists.
// Nothing is drawn while either the table or the global picture widget is absent.
void paintFromMainWidget(TableWidget* table, std::vector<std::string> MainPaintWidget::*names,
                         std::vector<std::string> MainPaintWidget::*values, EmptyValueRule rule)
{
  if (table != nullptr && g_pMainPaintWidget != nullptr)
  {
    fillSyntaxTable(*table, g_pMainPaintWidget->*names, g_pMainPaintWidget->*values, rule);
  }
}

}   // namespace

void fillSyntaxTable(TableWidget& table, const std::vector<std::string>& names,
                     const std::vector<std::string>& values, EmptyValueRule rule)
{
  // Clamping to the shorter list keeps both indexings below in range.
  const int rows = int(std::min(names.size(), values.size()));
  // The item lists are rebuilt to exactly rows entries before any text is pushed, so every push
  // below hits an existing item rather than the out-of-range guard.
  table.setMaxTableItemNum(rows);
  for (int i = 0; i < rows; i++)
  {
    const std::string& name  = names[size_t(i)];
    const std::string& value = values[size_t(i)];
    table.pushCol0(i, rowText(name));
    // The rule only decides which of the two texts is tested. A row judged empty gets an empty
    // QString in its value cell, whatever its value holds.
    const bool empty = rule == EmptyValueRule::EmptyName ? name.empty() : value.empty();
    table.pushCol1(i, empty ? QString() : rowText(value));
  }
  table.drawItems();
}

void OrvoAnalyzer::drawSPStable()
{
  paintFromMainWidget(g_pSPStableWidget, &MainPaintWidget::m_spsNames, &MainPaintWidget::m_spsValues,
                      EmptyValueRule::EmptyName);
}

void OrvoAnalyzer::drawPPStable()
{
  paintFromMainWidget(g_pPPStableWidget, &MainPaintWidget::m_ppsNames, &MainPaintWidget::m_ppsValues,
                      EmptyValueRule::EmptyValue);
}

void OrvoAnalyzer::drawAPStable()
{
  paintFromMainWidget(g_pAPStableWidget, &MainPaintWidget::m_apsNames, &MainPaintWidget::m_apsValues,
                      EmptyValueRule::EmptyName);
}

void OrvoAnalyzer::drawSLICEtable()
{
  paintFromMainWidget(g_pSLICEtableWidget, &MainPaintWidget::m_sliceNames, &MainPaintWidget::m_sliceValues,
                      EmptyValueRule::EmptyValue);
}

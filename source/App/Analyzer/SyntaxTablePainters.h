#pragma once
// Copies one pair of syntax row lists into a two-column table: one row per
// name, then the table drawn, which sizes both columns itself.

#include <string>
#include <vector>

class TableWidget;

// Which cell text leaves a row's value cell empty: the SPS and APS tables test
// the name, the PPS and slice tables the value. No writer produces an empty
// name, so both show every value.
enum class EmptyValueRule
{
  EmptyName,
  EmptyValue
};

// Rows pair names[k] with values[k]; lists of unequal length show the rows
// both lists hold.
void fillSyntaxTable(TableWidget& table, const std::vector<std::string>& names,
                     const std::vector<std::string>& values, EmptyValueRule rule);

#pragma once
// Appends name/value rows of the syntax view to a pair of parallel string
// lists in the value forms every syntax table shares. Names and values are
// only ever appended together, so the two lists always keep one length.

#include <cstdint>
#include <string>
#include <vector>

class SyntaxRowWriter
{
public:
  SyntaxRowWriter(std::vector<std::string>& names, std::vector<std::string>& values);

  // The value of an element that the record does not keep.
  static const char* const notShown;   // "NONE-Orvo6.0"
  // The value of a nested structure or list that the table does not expand.
  static const char* const todo;       // "TODO"

  void add(const std::string& name, const std::string& value);
  void statement(const std::string& name) { add(name, " "); }
  void absent(const std::string& name) { add(name, "-"); }

  void flag(const std::string& name, bool value) { add(name, value ? "true" : "false"); }
  void bit(const std::string& name, bool value) { add(name, value ? "1" : "0"); }
  void number(const std::string& name, uint32_t value) { add(name, std::to_string(value)); }
  void signedNumber(const std::string& name, int32_t value) { add(name, std::to_string(value)); }

  // The element's value when its condition holds, "-" otherwise.
  void flagIf(const std::string& name, bool condition, bool value);
  void numberIf(const std::string& name, bool condition, uint32_t value);
  void signedNumberIf(const std::string& name, bool condition, int32_t value);

private:
  std::vector<std::string>& m_names;
  std::vector<std::string>& m_values;
};

// A row name with loop indices formatted into its "%d" places.
std::string indexedName(const char* format, int i);
std::string indexedName(const char* format, int i, int j);

// Base-2 logarithm of a stored size in double precision; 0 for a size of 0 or
// less, which a record of a decoded stream never holds.
double log2OfSize(int size);
// A logarithm (or a difference of logarithms) truncated to an integer and
// shown as an unsigned 32-bit value, as the syntax tables show them.
uint32_t truncatedLog2(double value);

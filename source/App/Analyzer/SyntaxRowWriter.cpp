/*
 * Implements the row appender. Every value form ends in add, which pushes the name and the value
 * onto the two borrowed lists in the same call. The conditional forms choose between the real
 * value and the "-" row. The free helpers format indexed row names and turn stored sizes into
 * truncated base-2 logarithms.
 */
#include "SyntaxRowWriter.h"

#include <climits>
#include <cmath>
#include <cstdio>

const char* const SyntaxRowWriter::notShown = "NONE-Orvo6.0";
const char* const SyntaxRowWriter::todo     = "TODO";

SyntaxRowWriter::SyntaxRowWriter(std::vector<std::string>& names, std::vector<std::string>& values)
  : m_names(names), m_values(values)
{
}

void SyntaxRowWriter::add(const std::string& name, const std::string& value)
{
  m_names.push_back(name);
  m_values.push_back(value);
}

void SyntaxRowWriter::flagIf(const std::string& name, bool condition, bool value)
{
  condition ? flag(name, value) : absent(name);
}

void SyntaxRowWriter::numberIf(const std::string& name, bool condition, uint32_t value)
{
  condition ? number(name, value) : absent(name);
}

void SyntaxRowWriter::signedNumberIf(const std::string& name, bool condition, int32_t value)
{
  condition ? signedNumber(name, value) : absent(name);
}

std::string indexedName(const char* format, int i)
{
  char text[160];
  // snprintf cuts a name longer than 159 characters instead of overrunning the buffer. The format
  // must hold exactly as many int places as arguments are passed.
  std::snprintf(text, sizeof(text), format, i);
  return text;
}

std::string indexedName(const char* format, int i, int j)
{
  char text[160];
  std::snprintf(text, sizeof(text), format, i, j);
  return text;
}

double log2OfSize(int size)
{
  return size > 0 ? std::log2(double(size)) : 0.0;
}

uint32_t truncatedLog2(double value)
{
  // Finite by construction of log2OfSize; the range test keeps the conversion defined.
  if (!(value > double(INT_MIN) - 1.0 && value < double(INT_MAX) + 1.0))
  {
    return 0;
  }
  // Casting through int32_t first makes a negative difference show as its 32-bit two's-complement
  // value, so log2(4) - log2(16) = -2 becomes 4294967294. A direct conversion of a negative double
  // to unsigned would be undefined.
  return uint32_t(int32_t(value));
}

#pragma once
// Test support: a text listing of the NAL units of an Annex B byte stream
// with the main parsed values of parameter sets and slice headers.

#include <istream>
#include <ostream>

// One line per NAL unit ("NAL <n>: <type name> (<type>) tid <t> layer <l> size <bytes>"),
// then for parameter sets and slice headers one indented line of values;
// a unit that does not parse gets the line "  error: <check text>" instead,
// one that the decoder then refuses gets it after its values. Units are read
// as the decoder reads them (its parameter-set store, and the brick counts
// it gives a PPS for slice addresses). Returns the number of units.
int dumpHighLevelSyntax(std::istream& input, std::ostream& out);

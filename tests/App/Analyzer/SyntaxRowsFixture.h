#pragma once
// Set-up of the syntax-row tests: parameter sets and slice headers written by
// the test writer and parsed back by HLSyntaxReader, and expected row lists
// written as text, one row a line, name and value parted by a tab.

#include "SyntaxRows.h"

#include "CommonLib/ParameterSetManager.h"
#include "CommonLib/Rom.h"
#include "DecoderLib/HLSyntaxReader.h"
#include "support/HLSWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct Rows
{
  std::vector<std::string> names;
  std::vector<std::string> values;
};

// One row per line; a line without a tab, or with nothing after it, is a
// statement row with the value " ".
inline Rows rowsFromText(const std::string& text)
{
  Rows rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty())
    {
      continue;
    }
    const size_t tab = line.find('\t');
    rows.names.push_back(line.substr(0, tab));
    const std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
    rows.values.push_back(value.empty() ? " " : value);
  }
  return rows;
}

inline Rows concatRows(const std::vector<Rows>& parts)
{
  Rows all;
  for (const Rows& p: parts)
  {
    all.names.insert(all.names.end(), p.names.begin(), p.names.end());
    all.values.insert(all.values.end(), p.values.begin(), p.values.end());
  }
  return all;
}

// Whole lists equal; the first differing row is named.
inline void expectRows(const Rows& actual, const Rows& expected)
{
  ASSERT_EQ(actual.names.size(), actual.values.size());
  const size_t n = std::min(actual.names.size(), expected.names.size());
  for (size_t i = 0; i < n; i++)
  {
    if (actual.names[i] != expected.names[i] || actual.values[i] != expected.values[i])
    {
      ADD_FAILURE() << "row " << i << ": got [" << actual.names[i] << "] [" << actual.values[i] << "], expected ["
                    << expected.names[i] << "] [" << expected.values[i] << "]";
      return;
    }
  }
  EXPECT_EQ(actual.names.size(), expected.names.size()) << "row count";
}

inline std::vector<uint8_t> writtenRbsp(const std::function<void(OutputBitstream&)>& write)
{
  OutputBitstream bs;
  write(bs);
  return bs.getFifo();
}

inline void parseWith(const std::vector<uint8_t>& bytes, const std::function<void(HLSyntaxReader&)>& parse)
{
  InputBitstream in;
  in.getFifo() = bytes;
  HLSyntaxReader reader;
  reader.setBitstream(&in);
  parse(reader);
}

inline std::unique_ptr<SPS> parsedSps(const SPS& sps)
{
  auto out = std::make_unique<SPS>();
  parseWith(writtenRbsp([&](OutputBitstream& bs) { writeSPS(bs, sps); }), [&](HLSyntaxReader& r) { r.parseSPS(out.get()); });
  return out;
}

inline std::unique_ptr<APS> parsedAps(const APS& aps)
{
  auto out = std::make_unique<APS>();
  parseWith(writtenRbsp([&](OutputBitstream& bs) { writeAPS(bs, aps); }), [&](HLSyntaxReader& r) { r.parseAPS(out.get()); });
  return out;
}

// A manager holding the parsed SPS and PPS, and slices parsed against it.
// The PPS passed in must outlive the sets: slice headers are written from it.
class ParsedSets
{
public:
  ParsedSets(const SPS& sps, const PPS& pps) : m_sps(sps), m_pps(pps)
  {
    initROM();
    SPS* s = parsedSps(sps).release();
    m_manager.getSpsMap().storePS(s->sps_seq_parameter_set_id, s, nullptr);
    PPS* p = new PPS;
    parseWith(writtenRbsp([&](OutputBitstream& bs) { writePPS(bs, pps, sps); }),
              [&](HLSyntaxReader& r) { r.parsePPS(p, &m_manager); });
    m_manager.getPpsMap().storePS(p->pps_pic_parameter_set_id, p, nullptr);
  }

  const PPS& pps() { return *m_manager.getPpsMap().getPS(m_pps.pps_pic_parameter_set_id); }

  // The header as the decoder holds it after parsing.
  std::unique_ptr<Slice> slice(const SliceHeaderValues& v, int prevPoc = 0)
  {
    OutputBitstream bs;
    writeSliceHeader(bs, v, m_sps, m_pps);
    // Slice data for the entry points to point into.
    for (int i = 0; i < 64; i++)
    {
      bs.write(0, 8);
    }
    auto slice = std::make_unique<Slice>();
    slice->setNalUnitType(v.nalUnitType);
    parseWith(bs.getFifo(), [&](HLSyntaxReader& r) { r.parseSliceHeader(slice.get(), &m_manager, prevPoc); });
    // Activation binds the sets, as the decoder does for every slice of a picture.
    slice->setSPS(m_manager.getSharedSPS(m_sps.sps_seq_parameter_set_id));
    slice->setPPS(m_manager.getSharedPPS(m_pps.pps_pic_parameter_set_id));
    return slice;
  }

private:
  SPS                 m_sps;
  const PPS&          m_pps;
  ParameterSetManager m_manager;
};

inline Rows spsRows(const SPS& sps)
{
  Rows rows;
  writeSpsRows(sps, rows.names, rows.values);
  return rows;
}

inline Rows ppsRows(const PPS& pps)
{
  Rows rows;
  writePpsRows(pps, rows.names, rows.values);
  return rows;
}

inline Rows sliceRows(const Slice& slice)
{
  Rows rows;
  writeSliceRows(slice, rows.names, rows.values);
  return rows;
}

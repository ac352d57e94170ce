/*
 * Tests ParameterSetManager and its per-type maps: storing records under keys, when a replaced
 * record is deleted or kept as last active, and how shared holders keep retired records alive. It
 * also covers APS key packing, key range checks and the warnings printed by PPS and APS
 * activation. Records are Counted subclasses that bump g_deletedRecords when destroyed; the
 * fixture resets the counter before each test, so counts show exactly what the maps deleted.
 */
#include "CommonLib/ParameterSetManager.h"
#include "CommonLib/Slice.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Records that count their own destruction, to show when the map deletes them.
int g_deletedRecords = 0;

template<class T>
struct Counted : T
{
  explicit Counted(int tag_) : tag(tag_) {}
  // override requires the record type's destructor to be virtual, so deletion through a base
  // pointer still counts.
  ~Counted() override { g_deletedRecords++; }
  int tag;
};

template<class T>
int tagOf(const T* ps)
{
  // Null gives -1. Otherwise the record is assumed to have been made as Counted.
  return ps ? static_cast<const Counted<T>*>(ps)->tag : -1;
}

using Bytes = std::vector<uint8_t>;

SPS* newSps(int id, int dpsId = 0)
{
  auto* sps                          = new Counted<SPS>(id);
  sps->sps_seq_parameter_set_id      = id;
  sps->sps_decoding_parameter_set_id = dpsId;
  return sps;
}

PPS* newPps(int id, int spsId, int tag)
{
  auto* pps                     = new Counted<PPS>(tag);
  pps->pps_pic_parameter_set_id = id;
  pps->pps_seq_parameter_set_id = spsId;
  return pps;
}

class ParameterSetStore : public testing::Test
{
protected:
  void SetUp() override { g_deletedRecords = 0; }

  // Runs f and returns what it printed on standard output.
  template<class F>
  std::string printed(F&& f)
  {
    // gtest captures standard output for the duration of f, which is how warning texts are
    // compared.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }

  ParameterSetManager m_psm;
};
}   // namespace

TEST(ParameterSetChangedFlag, ComparesPresenceLengthAndBytes)
{
  const Bytes a{ 1, 2, 3 };
  const Bytes b{ 1, 2, 4 };
  const Bytes shorter{ 1, 2 };
  struct Case
  {
    const char*  name;
    bool         before;
    const Bytes* oldData;
    const Bytes* newData;
    bool         after;
  };
  const Case cases[] = {
    { "same bytes", false, &a, &a, false },
    { "one byte differs", false, &a, &b, true },
    { "different length", false, &a, &shorter, true },
    { "old missing", false, nullptr, &a, true },
    { "new missing", false, &a, nullptr, true },
    { "both missing", false, nullptr, nullptr, false },
    { "already changed stays", true, &a, &a, true },
  };
  for (const Case& c: cases)
  {
    bool changed = c.before;
    // The flag is only ever set, never cleared: two missing payloads count as equal, one missing
    // as a change, and a flag already true stays true.
    calculateParameterSetChangedFlag(changed, c.oldData, c.newData);
    EXPECT_EQ(c.after, changed) << c.name;
  }
}

TEST_F(ParameterSetStore, RepeatedBytesKeepTheStoredRecord)
{
  const Bytes bytes{ 0x42, 0x01, 0x7f };
  auto&       map = m_psm.getSpsMap();
  map.storePS(3, newSps(3), &bytes);
  SPS* first = map.getPS(3);
  // Identical bytes under the same key delete the new record and keep the first, with no change
  // flagged.
  map.storePS(3, new Counted<SPS>(99), &bytes);
  EXPECT_EQ(1, g_deletedRecords) << "the repeat is deleted";
  EXPECT_EQ(first, map.getPS(3));
  EXPECT_FALSE(map.getChangedFlag(3));

  // Without payloads: two absent payloads count as the same, then one present as a change.
  map.storePS(5, newSps(5), nullptr);
  map.storePS(5, new Counted<SPS>(98), nullptr);
  EXPECT_EQ(2, g_deletedRecords);
  EXPECT_EQ(5, tagOf<SPS>(map.getPS(5)));
  map.storePS(5, new Counted<SPS>(97), &bytes);
  EXPECT_TRUE(map.getChangedFlag(5));
  EXPECT_EQ(97, tagOf<SPS>(map.getPS(5)));
  map.clearChangedFlag(5);
  EXPECT_FALSE(map.getChangedFlag(5));

  // An absent key reads as null and unchanged, and clearing its flag inserts nothing.
  EXPECT_EQ(nullptr, map.getPS(4));
  EXPECT_FALSE(map.getChangedFlag(4));
  map.clearChangedFlag(4);
  EXPECT_EQ(nullptr, map.getPS(4)) << "clearing an absent key creates nothing";
}

TEST_F(ParameterSetStore, ReplacingAnActiveSetKeepsItAsLastActive)
{
  const Bytes v1{ 1, 0, 0 };
  const Bytes v2{ 1, 0, 1 };
  const Bytes v3{ 1, 0, 2 };
  m_psm.getSpsMap().storePS(0, newSps(0), &v1);
  auto& map = m_psm.getPpsMap();
  map.storePS(7, newPps(7, 0, 1), &v1);
  // Activation marks key 7 active, so the next replacement keeps the old record as last active
  // instead of deleting it.
  ASSERT_TRUE(m_psm.activatePPS(7, true));
  const PPS* active = map.getPS(7);

  map.storePS(7, newPps(7, 0, 2), &v2);
  EXPECT_EQ(0, g_deletedRecords);
  EXPECT_EQ(active, map.getLastActive());
  EXPECT_EQ(7, active->pps_pic_parameter_set_id) << "the replaced active record is still valid";
  EXPECT_EQ(2, tagOf<PPS>(map.getPS(7)));
  EXPECT_TRUE(map.getChangedFlag(7));

  // The key is still active, so the second version moves to last-active and the first goes.
  map.storePS(7, newPps(7, 0, 3), &v3);
  EXPECT_EQ(1, g_deletedRecords);
  EXPECT_EQ(2, tagOf<PPS>(map.getLastActive()));
  EXPECT_EQ(3, tagOf<PPS>(map.getPS(7)));
}

TEST_F(ParameterSetStore, ReplacingAnInactiveSetDeletesItAtOnce)
{
  const Bytes v1{ 1 };
  const Bytes v2{ 2 };
  auto&       map = m_psm.getPpsMap();
  map.storePS(7, newPps(7, 0, 1), &v1);
  map.storePS(7, newPps(7, 0, 2), &v2);
  // Key 7 was never activated, so the first version is deleted as soon as the second arrives.
  EXPECT_EQ(1, g_deletedRecords);
  EXPECT_EQ(nullptr, map.getLastActive());
  EXPECT_EQ(2, tagOf<PPS>(map.getPS(7)));
}

TEST_F(ParameterSetStore, PictureBoundSetOutlivesEveryReplacement)
{
  // A picture kept for display holds its slice, and the slice its PPS, SPS and APSs.
  const Bytes v[] = { { 1 }, { 2 }, { 3 }, { 4 } };
  m_psm.getSpsMap().storePS(0, newSps(0), &v[0]);
  m_psm.getPpsMap().storePS(4, newPps(4, 0, 10), &v[0]);
  auto* alf                        = new Counted<APS>(20);
  alf->adaptation_parameter_set_id = 1;
  m_psm.getApsMap().storePS(ParameterSetManager::apsKey(1, ALF_APS), alf, &v[0]);
  ASSERT_TRUE(m_psm.activatePPS(4, true));
  ASSERT_TRUE(m_psm.activateAPS(1, ALF_APS));

  Slice shownPicturesSlice;
  // The slice takes shared copies of the PPS, SPS and ALF APS, which keep those records alive
  // after the maps replace them.
  shownPicturesSlice.setPPS(m_psm.getSharedPPS(4));
  shownPicturesSlice.setSPS(m_psm.getSharedSPS(0));
  shownPicturesSlice.setAlfAPS(1, m_psm.getSharedAPS(1, ALF_APS));

  for (int version = 1; version < 4; version++)
  {
    // Each pass stores new bytes, so all three keys are replaced three times.
    m_psm.getPpsMap().storePS(4, newPps(4, 0, 10 + version), &v[version]);
    m_psm.getSpsMap().storePS(0, newSps(0), &v[version]);
    m_psm.getApsMap().storePS(ParameterSetManager::apsKey(1, ALF_APS), new Counted<APS>(20 + version), &v[version]);
  }
  // Under the address sanitizer any read of a freed record would stop the test here.
  EXPECT_EQ(10, tagOf<PPS>(shownPicturesSlice.getPPS()));
  EXPECT_EQ(4, shownPicturesSlice.getPPS()->pps_pic_parameter_set_id);
  EXPECT_EQ(0, shownPicturesSlice.getSPS()->sps_seq_parameter_set_id);
  EXPECT_EQ(20, tagOf<APS>(shownPicturesSlice.getAlfAPS(1)));
  // The map meanwhile holds the newest PPS, tag 10 + 3.
  EXPECT_EQ(13, tagOf<PPS>(m_psm.getPPS(4)));

  const int deletedBefore = g_deletedRecords;
  shownPicturesSlice.setPPS(nullptr);
  shownPicturesSlice.setSPS(nullptr);
  shownPicturesSlice.setAlfAPS(1, nullptr);
  // Dropping the slice's three references deletes the original PPS, SPS and APS.
  EXPECT_EQ(deletedBefore + 3, g_deletedRecords) << "the last holder releases the retired records";
}

TEST_F(ParameterSetStore, ApsKeysSeparateTypes)
{
  auto& map = m_psm.getApsMap();
  // The two types of id 2 land on neighbouring keys 17 and 16, so both can be stored without
  // deleting each other.
  EXPECT_EQ(17, ParameterSetManager::apsKey(2, LMCS_APS));
  EXPECT_EQ(16, ParameterSetManager::apsKey(2, ALF_APS));
  map.storePS(17, new Counted<APS>(1), nullptr);
  map.storePS(16, new Counted<APS>(2), nullptr);
  EXPECT_EQ(0, g_deletedRecords);
  EXPECT_EQ(1, tagOf<APS>(m_psm.getAPS(2, LMCS_APS)));
  EXPECT_EQ(2, tagOf<APS>(m_psm.getAPS(2, ALF_APS)));
  // Ids out of range map to key -1, and getAPS with such an id returns null rather than raising.
  EXPECT_EQ(-1, ParameterSetManager::apsKey(32, ALF_APS));
  EXPECT_EQ(-1, ParameterSetManager::apsKey(-1, ALF_APS));
  EXPECT_EQ(nullptr, m_psm.getAPS(INT32_MAX, ALF_APS));
}

TEST_F(ParameterSetStore, KeysOutsideTheMapAreRefused)
{
  struct Case
  {
    const char* name;
    int         key;
    int         maxId;
  };
  const Case cases[] = { { "SPS 16", 16, 16 }, { "SPS -1", -1, 16 }, { "SPS huge", INT32_MAX, 16 } };
  for (const Case& c: cases)
  {
    SPS* sps = newSps(0);
    // Keys at or past the map's size, and negative ones, raise without taking ownership, so the
    // test deletes the record itself.
    EXPECT_TRUE(raisesCheck([&] { m_psm.getSpsMap().storePS(c.key, sps, nullptr); }, "Invalid PS id")) << c.name;
    EXPECT_EQ(0, g_deletedRecords) << c.name << ": the record stays with the caller";
    delete sps;
    g_deletedRecords = 0;
  }
  // The PPS, APS and DPS maps refuse 64, 256 and 16.
  EXPECT_TRUE(raisesCheck([&] { m_psm.getPpsMap().storePS(64, nullptr, nullptr); }, "Invalid PS id"));
  EXPECT_TRUE(raisesCheck([&] { m_psm.getApsMap().storePS(256, nullptr, nullptr); }, "Invalid PS id"));
  EXPECT_TRUE(raisesCheck([&] { m_psm.getDpsMap().storePS(16, nullptr, nullptr); }, "Invalid PS id"));
  const std::string what = exceptionText([&] { m_psm.getDpsMap().storePS(16, nullptr, nullptr); });
  // The raised text names the source path of the map code.
  EXPECT_NE(std::string::npos, what.find("In function \"storePS\" in ../source/Lib/CommonLib/ParameterSetManager:"));
}

TEST_F(ParameterSetStore, ActivationPathsAndWarnings)
{
  auto* dps                          = new DPS;
  // Only DPS 3 exists. SPS 0, 1 and 2 refer to DPS 0, 3 and 5, and PPS 9 refers to the absent SPS
  // 9.
  dps->dps_decoding_parameter_set_id = 3;
  m_psm.getDpsMap().storePS(3, dps, nullptr);
  m_psm.getSpsMap().storePS(0, newSps(0, 0), nullptr);
  m_psm.getSpsMap().storePS(1, newSps(1, 3), nullptr);
  m_psm.getSpsMap().storePS(2, newSps(2, 5), nullptr);
  m_psm.getPpsMap().storePS(0, newPps(0, 0, 0), nullptr);
  m_psm.getPpsMap().storePS(1, newPps(1, 1, 0), nullptr);
  m_psm.getPpsMap().storePS(2, newPps(2, 2, 0), nullptr);
  m_psm.getPpsMap().storePS(9, newPps(9, 9, 0), nullptr);

  struct Step
  {
    const char* name;
    int         ppsId;
    bool        isIRAP;
    bool        result;
    const char* warning;
    int         activeSps;
    int         activeDps;
  };
  // Steps run in order on shared state, and a failed activation resets the active SPS and DPS to
  // -1. In the step with a different DPS, SPS 0 activates but the active DPS stays 3.
  const Step steps[] = {
    { "no PPS", 5, true, false, "Warning: tried to activate non-existing PPS.", -1, -1 },
    { "DPS ID 0 needs no record", 0, true, true, "", 0, 0 },
    { "same SPS at non-IRAP", 0, false, true, "", 0, 0 },
    { "other SPS at non-IRAP", 1, false, false,
      "Warning: tried to activate PPS referring to a inactive SPS at non-IDR.", -1, -1 },
    { "stored DPS", 1, true, true, "", 1, 3 },
    { "different DPS still activates", 0, true, true,
      "Warning: tried to activate DPS with different ID than the currently active DPS. This should not happen within "
      "the same bitstream!",
      0, 3 },
    { "missing SPS at non-IRAP: inactive-SPS warning wins", 9, false, false,
      "Warning: tried to activate PPS referring to a inactive SPS at non-IDR.", -1, -1 },
    { "missing SPS", 9, true, false, "Warning: tried to activate a PPS that refers to a non-existing SPS.", -1, -1 },
    { "missing DPS still activates", 2, true, true,
      "Warning: tried to activate PPS that refers to a non-existing DPS.", 2, -1 },
  };
  for (const Step& s: steps)
  {
    bool result = false;
    EXPECT_EQ(s.warning, printed([&] { result = m_psm.activatePPS(s.ppsId, s.isIRAP); })) << s.name;
    EXPECT_EQ(s.result, result) << s.name;
    EXPECT_EQ(s.activeSps, m_psm.getActiveSPSId()) << s.name;
    EXPECT_EQ(s.activeDps, m_psm.getActiveDPSId()) << s.name;
    if (s.result)
    {
      // After a successful activation each map holds just the one key activated.
      EXPECT_EQ(std::vector<int>{ s.activeSps }, m_psm.getSpsMap().getActiveIds()) << s.name;
      EXPECT_EQ(std::vector<int>{ s.ppsId }, m_psm.getPpsMap().getActiveIds()) << s.name;
    }
  }
  EXPECT_EQ((std::vector<int>{ 0, 0, 3 }), m_psm.getDpsMap().getActiveIds()) << "the DPS list only grows";
}

TEST_F(ParameterSetStore, ApsActivationNeedsTheExactKey)
{
  m_psm.getApsMap().storePS(ParameterSetManager::apsKey(3, ALF_APS), new APS, nullptr);
  bool result = true;
  // Activation looks up the key packed from id and type, so LMCS id 3 is missing even though ALF
  // id 3 exists.
  EXPECT_EQ("Warning: tried to activate non-existing APS.", printed([&] { result = m_psm.activateAPS(3, LMCS_APS); }));
  EXPECT_FALSE(result);
  EXPECT_EQ("", printed([&] { result = m_psm.activateAPS(3, ALF_APS); }));
  EXPECT_TRUE(result);
  // The active list holds the packed key of ALF id 3, not the id itself.
  EXPECT_EQ(std::vector<int>{ 24 }, m_psm.getApsMap().getActiveIds());
  // A negative id packs to no valid key and is reported as non-existing.
  EXPECT_EQ("Warning: tried to activate non-existing APS.", printed([&] { result = m_psm.activateAPS(-4, 0); }));
}

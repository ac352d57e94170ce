#pragma once
// Storage of the parsed parameter sets by ID and their activation for a picture.
//
// Records are held through shared ownership: a slice (and so a picture kept
// for display) that is bound to a set keeps it alive after the stream has
// replaced it, whatever happens to the map entry.

#include "CommonDef.h"
#include "ParameterSets.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

static const int MAX_NUM_SPS = 16;
static const int MAX_NUM_PPS = 64;
static const int MAX_NUM_APS_KEYS = 256;   // APS ID x 8 + APS type
static const int MAX_NUM_DPS = 16;

// Updates changed with whether the bytes of a set differ from the stored ones.
void calculateParameterSetChangedFlag(bool& changed, const std::vector<uint8_t>* oldData,
                                      const std::vector<uint8_t>* newData);

template<class T>
class ParameterSetMap
{
public:
  struct ParameterSetEntry
  {
    bool                                  m_changed = false;
    std::unique_ptr<std::vector<uint8_t>> m_payload;
    std::shared_ptr<T>                    m_parameterSet;
  };

  explicit ParameterSetMap(int maxId) : m_maxId(maxId) {}

  // Takes ps over (created with new): keeps it, or deletes it when the bytes
  // repeat the stored set. A key out of range throws and leaves ps with the caller.
  void storePS(int key, T* ps, const std::vector<uint8_t>* payload)
  {
    CHECK(key < 0 || key >= m_maxId, "Invalid PS id");
    std::unique_ptr<T> newPs(ps);

    const auto found   = m_entries.find(key);
    const bool existed = found != m_entries.end();
    ParameterSetEntry& entry = existed ? found->second : m_entries[key];
    if (existed)
    {
      calculateParameterSetChangedFlag(entry.m_changed, entry.m_payload.get(), payload);
      if (!entry.m_changed)
      {
        return;
      }
      if (isActive(key))
      {
        // The picture being decoded may still point at the active set.
        std::swap(entry.m_parameterSet, m_lastActive);
      }
      entry.m_payload.reset();
      entry.m_parameterSet = std::move(newPs);
    }
    else
    {
      entry.m_parameterSet = std::move(newPs);
      entry.m_changed      = false;
    }
    entry.m_payload = payload ? std::make_unique<std::vector<uint8_t>>(*payload) : nullptr;
  }

  T* getPS(int id) const
  {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.m_parameterSet.get();
  }

  std::shared_ptr<T> getSharedPS(int id) const
  {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.m_parameterSet;
  }

  // An absent key has no changed flag to report.
  bool getChangedFlag(int id) const
  {
    const auto it = m_entries.find(id);
    return it != m_entries.end() && it->second.m_changed;
  }

  void clearChangedFlag(int id)
  {
    const auto it = m_entries.find(id);
    if (it != m_entries.end())
    {
      it->second.m_changed = false;
    }
  }

  void clearChangedFlags()
  {
    for (auto& entry: m_entries)
    {
      entry.second.m_changed = false;
    }
  }

  void setID(T* ps, int id);

  void clearActiveIds() { m_activeIds.clear(); }
  void addActiveId(int id) { m_activeIds.push_back(id); }
  const std::vector<int>& getActiveIds() const { return m_activeIds; }
  bool isActive(int id) const
  {
    for (int active: m_activeIds)
    {
      if (active == id)
      {
        return true;
      }
    }
    return false;
  }

  const T* getLastActive() const { return m_lastActive.get(); }
  int      getMaxId() const { return m_maxId; }

private:
  std::map<int, ParameterSetEntry> m_entries;
  int                              m_maxId;
  std::vector<int>                 m_activeIds;
  std::shared_ptr<T>               m_lastActive;
};

template<> void ParameterSetMap<SPS>::setID(SPS* ps, int id);
template<> void ParameterSetMap<PPS>::setID(PPS* ps, int id);
template<> void ParameterSetMap<APS>::setID(APS* ps, int id);

class ParameterSetManager
{
public:
  ParameterSetManager();
  virtual ~ParameterSetManager() = default;

  bool activatePPS(int ppsId, bool isIRAP);
  bool activateAPS(int apsId, int apsType);

  ParameterSetMap<SPS>& getSpsMap() { return m_spsMap; }
  ParameterSetMap<PPS>& getPpsMap() { return m_ppsMap; }
  ParameterSetMap<APS>& getApsMap() { return m_apsMap; }
  ParameterSetMap<DPS>& getDpsMap() { return m_dpsMap; }

  SPS* getSPS(int id) const { return m_spsMap.getPS(id); }
  PPS* getPPS(int id) const { return m_ppsMap.getPS(id); }
  APS* getAPS(int apsId, int apsType) const;
  DPS* getDPS(int id) const { return m_dpsMap.getPS(id); }
  std::shared_ptr<SPS> getSharedSPS(int id) const { return m_spsMap.getSharedPS(id); }
  std::shared_ptr<PPS> getSharedPPS(int id) const { return m_ppsMap.getSharedPS(id); }
  std::shared_ptr<APS> getSharedAPS(int apsId, int apsType) const;
  std::shared_ptr<DPS> getSharedDPS(int id) const { return m_dpsMap.getSharedPS(id); }

  // The ALF APS of each APS ID that the current picture uses.
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS>& getApsSlots() { return m_apsSlots; }

  int getActiveSPSId() const { return m_activeSPSId; }
  int getActiveDPSId() const { return m_activeDPSId; }

  // Key of an APS in its map; -1 for IDs and types that have no key.
  static int apsKey(int apsId, int apsType);

private:
  bool xFailActivation(const char* warning);

  ParameterSetMap<SPS> m_spsMap;
  ParameterSetMap<PPS> m_ppsMap;
  ParameterSetMap<APS> m_apsMap;
  ParameterSetMap<DPS> m_dpsMap;
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> m_apsSlots;
  int m_activeDPSId = -1;
  int m_activeSPSId = -1;
};

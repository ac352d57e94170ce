/*
 * Stores parameter sets in one ParameterSetMap per kind and activates them for a picture.
 * activatePPS checks the PPS, resolves its SPS and then that SPS's DPS, and only after these
 * lookups replaces the active SPS and PPS lists. A failure before that point clears the active SPS
 * and DPS IDs and leaves every active list as it was. APS records are keyed by ID and type
 * together, and activating one appends its key without clearing earlier ones.
 */
#include "ParameterSetManager.h"

// The flag is sticky: once true it stays true. A set present on one side only counts as changed,
// and when both sides are absent the flag keeps its value.
void calculateParameterSetChangedFlag(bool& changed, const std::vector<uint8_t>* oldData,
                                      const std::vector<uint8_t>* newData)
{
  if (changed)
  {
    return;
  }
  if ((oldData == nullptr) != (newData == nullptr))
  {
    changed = true;
  }
  else if (oldData != nullptr)
  {
    changed = *oldData != *newData;
  }
}

template<>
void ParameterSetMap<SPS>::setID(SPS* ps, int id)
{
  ps->sps_seq_parameter_set_id = id;
}

template<>
void ParameterSetMap<PPS>::setID(PPS* ps, int id)
{
  ps->pps_pic_parameter_set_id = id;
}

template<>
void ParameterSetMap<APS>::setID(APS* ps, int id)
{
  ps->adaptation_parameter_set_id = id;
}

ParameterSetManager::ParameterSetManager()
  : m_spsMap(MAX_NUM_SPS), m_ppsMap(MAX_NUM_PPS), m_apsMap(MAX_NUM_APS_KEYS), m_dpsMap(MAX_NUM_DPS)
{
}

// ID 3 of type 1 gives 3 * 8 + 1 = 25, and IDs run from 0 to 31. storePS rejects negative keys, so
// -1 never finds an entry.
int ParameterSetManager::apsKey(int apsId, int apsType)
{
  // Out-of-range IDs would overflow or alias other keys; they simply match nothing.
  if (apsId < 0 || apsId >= MAX_NUM_APS_KEYS / 8 || apsType < 0 || apsType >= 8)
  {
    return -1;
  }
  return apsId * 8 + apsType;
}

APS* ParameterSetManager::getAPS(int apsId, int apsType) const
{
  // The raw pointer borrows the record; ownership stays with the map entry and any shared holders.
  return getSharedAPS(apsId, apsType).get();
}

std::shared_ptr<APS> ParameterSetManager::getSharedAPS(int apsId, int apsType) const
{
  return m_apsMap.getSharedPS(apsKey(apsId, apsType));
}

bool ParameterSetManager::xFailActivation(const char* warning)
{
  msg(WARNING, "%s", warning);
  m_activeDPSId = -1;
  m_activeSPSId = -1;
  return false;
}

bool ParameterSetManager::activatePPS(int ppsId, bool isIRAP)
{
  const PPS* pps = m_ppsMap.getPS(ppsId);
  if (pps == nullptr)
  {
    return xFailActivation("Warning: tried to activate non-existing PPS.");
  }
  const int spsId = pps->pps_seq_parameter_set_id;
  // Outside an IRAP picture the PPS may not switch SPS, so it must name the SPS that is already
  // active.
  if (!isIRAP && spsId != m_activeSPSId)
  {
    return xFailActivation("Warning: tried to activate PPS referring to a inactive SPS at non-IDR.");
  }
  const SPS* sps = m_spsMap.getPS(spsId);
  if (sps == nullptr)
  {
    return xFailActivation("Warning: tried to activate a PPS that refers to a non-existing SPS.");
  }

  const int dpsId = sps->sps_decoding_parameter_set_id;
  // A differing DPS only warns; the earlier DPS stays active and activation continues.
  if (m_activeDPSId != -1 && m_activeDPSId != dpsId)
  {
    msg(WARNING, "Warning: tried to activate DPS with different ID than the currently active DPS. This should not "
                 "happen within the same bitstream!");
  }
  else if (dpsId == 0)
  {
    // ID 0 means no DPS; nothing needs to be stored for it.
    m_activeDPSId = 0;
    m_dpsMap.addActiveId(0);
  }
  else if (const DPS* dps = m_dpsMap.getPS(dpsId))
  {
    // The active ID is taken from the stored record, not from the SPS's reference to it.
    m_activeDPSId = dps->dps_decoding_parameter_set_id;
    m_dpsMap.addActiveId(m_activeDPSId);
  }
  else
  {
    msg(WARNING, "Warning: tried to activate PPS that refers to a non-existing DPS.");
  }

  // Reached on every path that did not fail, including the one with a missing DPS.
  m_spsMap.clearActiveIds();
  m_spsMap.addActiveId(spsId);
  m_activeSPSId = spsId;
  m_ppsMap.clearActiveIds();
  m_ppsMap.addActiveId(ppsId);
  return true;
}

bool ParameterSetManager::activateAPS(int apsId, int apsType)
{
  const int key = apsKey(apsId, apsType);
  // An invalid ID or type yields key -1, which also fails here.
  if (m_apsMap.getPS(key) == nullptr)
  {
    msg(WARNING, "Warning: tried to activate non-existing APS.");
    return false;
  }
  m_apsMap.addActiveId(key);
  return true;
}

/*
 * Provides the display names of SEI payload types, the operations on lists of SEI pointers, and
 * the copy and consistency helpers of a few records. The lists hold raw pointers. getSeisByType
 * shares them with the source list, extractSeisByType moves the matching nodes out to the caller,
 * and deleteSEIs frees them through the virtual destructor. A message held by two lists at once
 * would be deleted twice if both were passed to deleteSEIs.
 */
#include "SEI.h"

#include <iterator>

const char* SEI::getSEIMessageString(PayloadType type)
{
  switch (type)
  {
  case BUFFERING_PERIOD:                     return "Buffering period";
  case PICTURE_TIMING:                       return "Picture timing";
  case PAN_SCAN_RECT:                        return "Pan-scan rectangle";
  case FILLER_PAYLOAD:                       return "Filler payload";
  case USER_DATA_REGISTERED_ITU_T_T35:       return "User data registered";
  case USER_DATA_UNREGISTERED:               return "User data unregistered";
  case RECOVERY_POINT:                       return "Recovery point";
  case SCENE_INFO:                           return "Scene information";
  case FULL_FRAME_SNAPSHOT:                  return "Picture snapshot";
  case PROGRESSIVE_REFINEMENT_SEGMENT_START: return "Progressive refinement segment start";
  case PROGRESSIVE_REFINEMENT_SEGMENT_END:   return "Progressive refinement segment end";
  case FILM_GRAIN_CHARACTERISTICS:           return "Film grain characteristics";
  case POST_FILTER_HINT:                     return "Post filter hint";
  case TONE_MAPPING_INFO:                    return "Tone mapping information";
  case FRAME_PACKING:                        return "Frame packing arrangement";
  case DISPLAY_ORIENTATION:                  return "Display orientation";
  case GREEN_METADATA:                       return "Green metadata information";
  case SOP_DESCRIPTION:                      return "Structure of pictures information";
  case ACTIVE_PARAMETER_SETS:                return "Active parameter sets";
  case DECODING_UNIT_INFO:                   return "Decoding unit information";
  case TEMPORAL_LEVEL0_INDEX:                return "Temporal sub-layer zero index";
  case DECODED_PICTURE_HASH:                 return "Decoded picture hash";
  case SCALABLE_NESTING:                     return "Scalable nesting";
  case REGION_REFRESH_INFO:                  return "Region refresh information";
  case NO_DISPLAY:                           return "No display";
  case TIME_CODE:                            return "Time code";
  case MASTERING_DISPLAY_COLOUR_VOLUME:      return "Mastering display colour volume";
  case SEGM_RECT_FRAME_PACKING:              return "Segmented rectangular frame packing arrangement";
  case TEMP_MOTION_CONSTRAINED_TILE_SETS:    return "Temporal motion constrained tile sets";
  case CHROMA_RESAMPLING_FILTER_HINT:        return "Chroma sampling filter hint";
  case KNEE_FUNCTION_INFO:                   return "Knee function information";
  case COLOUR_REMAPPING_INFO:                return "Colour remapping info";
  case ALTERNATIVE_TRANSFER_CHARACTERISTICS: return "Alternative transfer characteristics";
  }
  // Any value with no case falls out of the switch to Unknown, including numbers between the named
  // ones.
  return "Unknown";
}

std::list<SEI*> getSeisByType(std::list<SEI*>& seis, SEI::PayloadType type)
{
  std::list<SEI*> result;
  // Only pointers are copied, so the result must not go to deleteSEIs while seis still holds the
  // same messages.
  for (SEI* sei : seis)
  {
    if (sei->payloadType() == type)
    {
      result.push_back(sei);
    }
  }
  return result;
}

std::list<SEI*> extractSeisByType(std::list<SEI*>& seis, SEI::PayloadType type)
{
  std::list<SEI*> result;
  for (auto it = seis.begin(); it != seis.end();)
  {
    // next is taken before the splice, because splice relinks the node into result, after which
    // advancing it would walk result instead of seis.
    auto next = std::next(it);
    if ((*it)->payloadType() == type)
    {
      // Nothing is copied or freed; the caller now owns the moved messages, and relative order is
      // kept in both lists.
      result.splice(result.end(), seis, it);
    }
    it = next;
  }
  return result;
}

void deleteSEIs(std::list<SEI*>& seis)
{
  // SEI's virtual destructor also releases each subclass's own members, including the nested list
  // of a scalable nesting message.
  for (SEI* sei : seis)
  {
    delete sei;
  }
  seis.clear();
}

void SEIBufferingPeriod::copyTo(SEIBufferingPeriod& target) const
{
  // Plain member-wise assignment; copying onto itself is skipped.
  if (&target != this)
  {
    target = *this;
  }
}

void SEIPictureTiming::copyTo(SEIPictureTiming& target) const
{
  // The decoding-unit vectors are copied along with their contents.
  if (&target != this)
  {
    target = *this;
  }
}

int MctsTileSet::getNumberOfTileRects() const
{
  // The two corner vectors must stay equal in length, which setNumberOfTileRects maintains by
  // resizing both together.
  CHECK_AT(m_topLeftTileIndex.size() != m_bottomRightTileIndex.size(), "getNumberOfTileRects",
           "../source/Lib/CommonLib/SEI", 561, "Inconsistent tile arrangement");
  return int(m_topLeftTileIndex.size());
}

/*
 * Declares one SEI subclass per supported payload type, each reporting its constant type through
 * payloadType(), along with free functions that select, move and free messages in lists of SEI
 * pointers. The records are plain data with default member initialisers, and getSeisByType and
 * extractSeisByType select among them by payload type alone. The two records that own heap memory,
 * user data unregistered and scalable nesting, free it in their destructors and have copying
 * deleted. PictureHash and PictureHashCheck carry a picture's digests and the outcome of checking
 * them.
 */
#pragma once
// Records of the supplemental enhancement information messages and the
// operations on the lists that hold them.

#include "TypeDef.h"

#include <cstdint>
#include <list>
#include <vector>

// Abstract base: messages are held through SEI pointers, and the virtual destructor lets
// deleteSEIs free any subclass through them.
class SEI
{
public:
  // The numbers are not contiguous; getSEIMessageString has a case for each listed value and
  // returns Unknown for any other.
  enum PayloadType : int32_t
  {
    BUFFERING_PERIOD                     = 0,
    PICTURE_TIMING                       = 1,
    PAN_SCAN_RECT                        = 2,
    FILLER_PAYLOAD                       = 3,
    USER_DATA_REGISTERED_ITU_T_T35       = 4,
    USER_DATA_UNREGISTERED               = 5,
    RECOVERY_POINT                       = 6,
    SCENE_INFO                           = 9,
    FULL_FRAME_SNAPSHOT                  = 15,
    PROGRESSIVE_REFINEMENT_SEGMENT_START = 16,
    PROGRESSIVE_REFINEMENT_SEGMENT_END   = 17,
    FILM_GRAIN_CHARACTERISTICS           = 19,
    POST_FILTER_HINT                     = 22,
    TONE_MAPPING_INFO                    = 23,
    FRAME_PACKING                        = 45,
    DISPLAY_ORIENTATION                  = 47,
    GREEN_METADATA                       = 56,
    SOP_DESCRIPTION                      = 128,
    ACTIVE_PARAMETER_SETS                = 129,
    DECODING_UNIT_INFO                   = 130,
    TEMPORAL_LEVEL0_INDEX                = 131,
    DECODED_PICTURE_HASH                 = 132,
    SCALABLE_NESTING                     = 133,
    REGION_REFRESH_INFO                  = 134,
    NO_DISPLAY                           = 135,
    TIME_CODE                            = 136,
    MASTERING_DISPLAY_COLOUR_VOLUME      = 137,
    SEGM_RECT_FRAME_PACKING              = 138,
    TEMP_MOTION_CONSTRAINED_TILE_SETS    = 139,
    CHROMA_RESAMPLING_FILTER_HINT        = 140,
    KNEE_FUNCTION_INFO                   = 141,
    COLOUR_REMAPPING_INFO                = 142,
    ALTERNATIVE_TRANSFER_CHARACTERISTICS = 182
  };

  SEI()          = default;
  virtual ~SEI() = default;

  // Each subclass here returns a fixed constant, so a record's type never changes after
  // construction.
  virtual PayloadType payloadType() const = 0;

  // Display name of a payload type, "Unknown" for numbers without one.
  static const char* getSEIMessageString(PayloadType type);
};

// The messages of one type, in order; the source list keeps owning them.
std::list<SEI*> getSeisByType(std::list<SEI*>& seis, SEI::PayloadType type);
// The messages of one type, moved out of the source list to the caller.
std::list<SEI*> extractSeisByType(std::list<SEI*>& seis, SEI::PayloadType type);
// Deletes every message and empties the list.
void deleteSEIs(std::list<SEI*>& seis);

// Array sizes of the records below.
static const int SEI_MAX_CPB_CNT             = 32;
// Capacity of each of the four per-picture arrays of SEISOPDescription.
static const int SEI_MAX_SOP_PICS            = 1024;
// Length of SEIScalableNesting::m_nestingMaxTemporalIdPlus1.
static const int SEI_MAX_NESTED_TEMPORAL_IDS = 7;
// Length of SEIScalableNesting::m_nestingOpIdx.
static const int SEI_MAX_NESTING_OPS         = 1024;
// Length of SEIScalableNesting::m_nestingLayerId.
static const int SEI_MAX_NESTING_LAYERS      = 64;

// A copyable value record whose copyTo performs the member-wise copy, skipping a copy onto itself.
class SEIBufferingPeriod : public SEI
{
public:
  PayloadType payloadType() const override { return BUFFERING_PERIOD; }
  void copyTo(SEIBufferingPeriod& target) const;

  uint32_t m_bpSeqParameterSetId      = 0;
  bool     m_irapCpbParamsPresentFlag = false;
  uint32_t m_cpbDelayOffset           = 0;
  uint32_t m_dpbDelayOffset           = 0;
  // [cpb][0 NAL, 1 VCL]
  uint32_t m_initialCpbRemovalDelay[SEI_MAX_CPB_CNT][2]     = {};
  // Same [cpb][0 NAL, 1 VCL] layout as the delay array above, with every entry zero by default.
  uint32_t m_initialCpbRemovalOffset[SEI_MAX_CPB_CNT][2]    = {};
  uint32_t m_initialAltCpbRemovalDelay[SEI_MAX_CPB_CNT][2]  = {};
  uint32_t m_initialAltCpbRemovalOffset[SEI_MAX_CPB_CNT][2] = {};
  bool     m_concatenationFlag       = false;
  uint32_t m_auCpbRemovalDelayDelta  = 0;
};

// Keeps its decoding-unit lists in vectors, so each copy made by copyTo has its own storage.
class SEIPictureTiming : public SEI
{
public:
  PayloadType payloadType() const override { return PICTURE_TIMING; }
  void copyTo(SEIPictureTiming& target) const;

  uint32_t              m_picStruct                              = 0;
  uint32_t              m_sourceScanType                         = 0;
  bool                  m_duplicateFlag                          = false;
  uint32_t              m_auCpbRemovalDelay                      = 0;
  uint32_t              m_picDpbOutputDelay                      = 0;
  uint32_t              m_picDpbOutputDuDelay                    = 0;
  uint32_t              m_numDecodingUnitsMinus1                 = 0;
  bool                  m_duCommonCpbRemovalDelayFlag            = false;
  uint32_t              m_duCommonCpbRemovalDelayIncrementMinus1 = 0;
  // Both vectors start empty; their length is whatever the filler gives them.
  std::vector<uint32_t> m_numNalusInDuMinus1;
  std::vector<uint32_t> m_duCpbRemovalDelayMinus1;
};

// Owns a raw buffer, so copying is deleted; a member-wise copy would leave two records deleting
// the same m_userData.
class SEIuserDataUnregistered : public SEI
{
public:
  PayloadType payloadType() const override { return USER_DATA_UNREGISTERED; }
  SEIuserDataUnregistered() = default;
  SEIuserDataUnregistered(const SEIuserDataUnregistered&) = delete;
  SEIuserDataUnregistered& operator=(const SEIuserDataUnregistered&) = delete;
  // delete[] of the default null pointer does nothing, so a record without data can be destroyed
  // as it is.
  ~SEIuserDataUnregistered() override { delete[] m_userData; }

  // Sixteen bytes, zeroed by default.
  uint8_t  m_uuidIsoIec11578[16] = {};
  uint32_t m_userDataLength      = 0;
  uint8_t* m_userData            = nullptr;   // owned, null when the length is 0
};

class SEIRecoveryPoint : public SEI
{
public:
  PayloadType payloadType() const override { return RECOVERY_POINT; }

  int  m_recoveryPocCnt    = 0;
  bool m_exactMatchingFlag = false;
  bool m_brokenLinkFlag    = false;
};

class SEIToneMappingInfo : public SEI
{
public:
  PayloadType payloadType() const override { return TONE_MAPPING_INFO; }

  uint32_t         m_toneMapId                          = 0;
  bool             m_toneMapCancelFlag                  = false;
  bool             m_toneMapPersistenceFlag             = false;
  uint32_t         m_codedDataBitDepth                  = 0;
  uint32_t         m_targetBitDepth                     = 0;
  uint32_t         m_toneMapModelId                     = 0;
  uint32_t         m_minValue                           = 0;
  uint32_t         m_maxValue                           = 0;
  uint32_t         m_sigmoidMidpoint                    = 0;
  uint32_t         m_sigmoidWidth                       = 0;
  // Starts empty, like the two pivot vectors below; m_numPivots is kept as a separate field.
  std::vector<int> m_startOfCodedInterval;
  uint32_t         m_numPivots                          = 0;
  std::vector<int> m_codedPivotValue;
  std::vector<int> m_targetPivotValue;
  uint32_t         m_cameraIsoSpeedIdc                  = 0;
  uint32_t         m_cameraIsoSpeedValue                = 0;
  uint32_t         m_exposureIndexIdc                   = 0;
  uint32_t         m_exposureIndexValue                 = 0;
  bool             m_exposureCompensationValueSignFlag  = false;
  uint32_t         m_exposureCompensationValueNumerator = 0;
  uint32_t         m_exposureCompensationValueDenomIdc  = 0;
  uint32_t         m_refScreenLuminanceWhite            = 0;
  uint32_t         m_extendedRangeWhiteLevel            = 0;
  uint32_t         m_nominalBlackLevelCodeValue         = 0;
  uint32_t         m_nominalWhiteLevelCodeValue         = 0;
  uint32_t         m_extendedWhiteLevelCodeValue        = 0;
};

class SEIFramePacking : public SEI
{
public:
  PayloadType payloadType() const override { return FRAME_PACKING; }

  uint32_t m_framePackingArrangementId              = 0;
  bool     m_framePackingArrangementCancelFlag      = false;
  uint32_t m_framePackingArrangementType            = 0;
  bool     m_quincunxSamplingFlag                   = false;
  uint32_t m_contentInterpretationType              = 0;
  bool     m_spatialFlippingFlag                    = false;
  bool     m_frame0FlippedFlag                      = false;
  bool     m_fieldViewsFlag                         = false;
  bool     m_currentFrameIsFrame0Flag               = false;
  bool     m_frame0SelfContainedFlag                = false;
  bool     m_frame1SelfContainedFlag                = false;
  uint32_t m_frame0GridPositionX                    = 0;
  uint32_t m_frame0GridPositionY                    = 0;
  uint32_t m_frame1GridPositionX                    = 0;
  uint32_t m_frame1GridPositionY                    = 0;
  uint32_t m_framePackingArrangementReservedByte    = 0;
  bool     m_framePackingArrangementPersistenceFlag = false;
  bool     m_upsampledAspectRatioFlag               = false;
};

class SEIDisplayOrientation : public SEI
{
public:
  PayloadType payloadType() const override { return DISPLAY_ORIENTATION; }

  // The only member in these records that defaults to true.
  bool     m_displayOrientationCancelFlag      = true;
  bool     m_horFlip                           = false;
  bool     m_verFlip                           = false;
  uint32_t m_anticlockwiseRotation             = 0;
  bool     m_displayOrientationPersistenceFlag = false;
};

class SEIGreenMetadataInfo : public SEI
{
public:
  PayloadType payloadType() const override { return GREEN_METADATA; }

  uint32_t m_greenMetadataType = 0;
  uint32_t m_xsdMetricType     = 0;
  uint32_t m_xsdMetricValue    = 0;
};

class SEISOPDescription : public SEI
{
public:
  PayloadType payloadType() const override { return SOP_DESCRIPTION; }

  uint32_t m_sopSeqParameterSetId                   = 0;
  uint32_t m_numPicsInSopMinus1                     = 0;
  // These four arrays are parallel and indexed by picture within the SOP, each holding
  // SEI_MAX_SOP_PICS entries.
  uint32_t m_sopVclNut[SEI_MAX_SOP_PICS]            = {};
  uint32_t m_sopTemporalId[SEI_MAX_SOP_PICS]        = {};
  uint32_t m_sopShortTermRpsIdx[SEI_MAX_SOP_PICS]   = {};
  // Signed, unlike the three arrays above it.
  int      m_sopPocDelta[SEI_MAX_SOP_PICS]          = {};
};

class SEIActiveParameterSets : public SEI
{
public:
  PayloadType payloadType() const override { return ACTIVE_PARAMETER_SETS; }

  bool             m_selfContainedCvsFlag     = false;
  bool             m_noParameterSetUpdateFlag = false;
  // A separate count; m_activeSeqParameterSetId starts empty and is not resized from it here.
  int              m_numSpsIdsMinus1          = 0;
  std::vector<int> m_activeSeqParameterSetId;
};

class SEIDecodingUnitInfo : public SEI
{
public:
  PayloadType payloadType() const override { return DECODING_UNIT_INFO; }

  uint32_t m_decodingUnitIdx             = 0;
  uint32_t m_duSptCpbRemovalDelay        = 0;
  bool     m_dpbOutputDuDelayPresentFlag = false;
  uint32_t m_picSptDpbOutputDuDelay      = 0;
};

class SEITemporalLevel0Index : public SEI
{
public:
  PayloadType payloadType() const override { return TEMPORAL_LEVEL0_INDEX; }

  uint32_t m_temporalSubLayerZeroIdx = 0;
  uint32_t m_irapPicId               = 0;
};

enum HashType : int32_t
{
  HASHTYPE_MD5      = 0,
  HASHTYPE_CRC      = 1,
  HASHTYPE_CHECKSUM = 2,
  // Used by PictureHashCheck as its default when no method applies.
  HASHTYPE_NONE     = 3
};

// The digests of all planes of a picture, concatenated in component order.
struct PictureHash
{
  std::vector<uint8_t> hash;

  // std::vector equality compares lengths first, so digest vectors of different lengths are never
  // equal.
  bool operator==(const PictureHash& other) const { return hash == other.hash; }
  bool operator!=(const PictureHash& other) const { return hash != other.hash; }
};

// What the check of a decoded picture against its hash message found: the
// message's method (HASHTYPE_NONE when the picture had no message or was
// not checked) and, per component, whether its digest differs.
struct PictureHashCheck
{
  HashType method                     = HASHTYPE_NONE;
  // All false by default, so an unchecked picture reports no differing component.
  bool     differs[MAX_NUM_COMPONENT] = {};   // [component]
};

class SEIDecodedPictureHash : public SEI
{
public:
  PayloadType payloadType() const override { return DECODED_PICTURE_HASH; }

  // Defaults to MD5, whereas PictureHashCheck defaults to HASHTYPE_NONE.
  HashType    m_method = HASHTYPE_MD5;
  PictureHash m_pictureHash;
};

// Owns the messages nested in it. The destructor deletes them through deleteSEIs, which recurses
// into any nested nesting message, and copying is deleted so that two records never free the same
// list.
class SEIScalableNesting : public SEI
{
public:
  PayloadType payloadType() const override { return SCALABLE_NESTING; }
  SEIScalableNesting() = default;
  SEIScalableNesting(const SEIScalableNesting&) = delete;
  SEIScalableNesting& operator=(const SEIScalableNesting&) = delete;
  ~SEIScalableNesting() override { deleteSEIs(m_nestedSEIs); }

  bool            m_bitstreamSubsetFlag                                    = false;
  bool            m_nestingOpFlag                                          = false;
  bool            m_defaultOpFlag                                          = false;
  uint32_t        m_nestingNumOpsMinus1                                    = 0;
  uint32_t        m_nestingMaxTemporalIdPlus1[SEI_MAX_NESTED_TEMPORAL_IDS] = {};
  // Capacity SEI_MAX_NESTING_OPS; m_nestingNumOpsMinus1 is stored separately and is not checked
  // against it here.
  uint32_t        m_nestingOpIdx[SEI_MAX_NESTING_OPS]                      = {};
  bool            m_allLayersFlag                                          = false;
  uint32_t        m_nestingNoOpMaxTemporalIdPlus1                          = 0;
  uint32_t        m_nestingNumLayersMinus1                                 = 0;
  uint8_t         m_nestingLayerId[SEI_MAX_NESTING_LAYERS]                 = {};
  // Messages moved out with extractSeisByType leave this list, so the destructor no longer deletes
  // them.
  std::list<SEI*> m_nestedSEIs;   // owned
};

class SEIGradualDecodingRefreshInfo : public SEI
{
public:
  // Reports REGION_REFRESH_INFO as its payload type.
  PayloadType payloadType() const override { return REGION_REFRESH_INFO; }

  bool m_refreshedRegionFlag = false;
};

class SEINoDisplay : public SEI
{
public:
  PayloadType payloadType() const override { return NO_DISPLAY; }

  bool m_noDisplay = false;
};

// One clock timestamp of a time code message; plain data, copied by value.
struct ClockTimestamp
{
  bool     m_clockTimeStampFlag  = false;
  bool     m_nuitFieldBasedFlag  = false;
  uint32_t m_countingType        = 0;
  bool     m_fullTimestampFlag   = false;
  bool     m_discontinuityFlag   = false;
  bool     m_cntDroppedFlag      = false;
  uint32_t m_nFrames             = 0;
  uint32_t m_secondsValue        = 0;
  uint32_t m_minutesValue        = 0;
  uint32_t m_hoursValue          = 0;
  bool     m_secondsFlag         = false;
  bool     m_minutesFlag         = false;
  bool     m_hoursFlag           = false;
  uint32_t m_timeOffsetLength    = 0;
  // The only signed field of the timestamp.
  int      m_timeOffsetValue     = 0;
};

class SEITimeCode : public SEI
{
public:
  PayloadType payloadType() const override { return TIME_CODE; }

  uint32_t       m_numClockTs = 0;
  // Fixed room for three timestamps; m_numClockTs is stored separately from this capacity.
  ClockTimestamp m_timeSetArray[3];
};

class SEIMasteringDisplayColourVolume : public SEI
{
public:
  PayloadType payloadType() const override { return MASTERING_DISPLAY_COLOUR_VOLUME; }

  uint32_t m_maxDisplayMasteringLuminance = 0;
  uint32_t m_minDisplayMasteringLuminance = 0;
  uint16_t m_primaries[3][2]              = {};   // [primary][x, y]
  uint16_t m_whitePoint[2]                = {};   // [x, y]
};

class SEISegmentedRectFramePacking : public SEI
{
public:
  PayloadType payloadType() const override { return SEGM_RECT_FRAME_PACKING; }

  bool     m_segmentedRectFramePackingArrangementCancelFlag = false;
  uint32_t m_segmentedRectContentInterpretationType         = 0;
  bool     m_segmentedRectFramePackingArrangementPersistence = false;
};

// One tile set of a motion-constrained tile sets message.
struct MctsTileSet
{
  // Parallel to m_bottomRightTileIndex: entry k of both vectors belongs to the same rectangle.
  std::vector<int> m_topLeftTileIndex;
  std::vector<int> m_bottomRightTileIndex;
  uint32_t         m_mctsId                      = 0;
  bool             m_displayTileSetFlag          = false;
  bool             m_exactSampleValueMatchFlag   = false;
  bool             m_mctsTierLevelIdcPresentFlag = false;
  bool             m_mctsTierFlag                = false;
  uint32_t         m_mctsLevelIdc                = 0;

  // Resizes both vectors together so the equal-length check in getNumberOfTileRects holds; added
  // entries are 0, and shrinking drops entries from the end.
  void setNumberOfTileRects(uint32_t number)
  {
    m_topLeftTileIndex.resize(number);
    m_bottomRightTileIndex.resize(number);
  }
  // Checks that the two vectors still have equal length before returning that length.
  int getNumberOfTileRects() const;
};

class SEITempMotionConstrainedTileSets : public SEI
{
public:
  PayloadType payloadType() const override { return TEMP_MOTION_CONSTRAINED_TILE_SETS; }

  // One MctsTileSet per tile set, each with its own rectangle vectors.
  std::vector<MctsTileSet> m_tileSets;
  bool                     m_mcAllTilesExactSampleValueMatchFlag = false;
  bool                     m_eachTileOneTileSetFlag              = false;
  bool                     m_limitedTileSetDisplayFlag           = false;
  bool                     m_maxMcsTierLevelIdcPresentFlag       = false;
  bool                     m_maxMctsTierFlag                     = false;
  uint32_t                 m_maxMctsLevelIdc                     = 0;
};

class SEIChromaResamplingFilterHint : public SEI
{
public:
  PayloadType payloadType() const override { return CHROMA_RESAMPLING_FILTER_HINT; }

  uint32_t                      m_verChromaFilterIdc              = 0;
  uint32_t                      m_horChromaFilterIdc              = 0;
  bool                          m_verFilteringFieldProcessingFlag = false;
  uint32_t                      m_targetFormatIdc                 = 0;
  std::vector<std::vector<int>> m_verFilterCoeff;   // [filter][tap]
  std::vector<std::vector<int>> m_horFilterCoeff;   // [filter][tap]
};

class SEIKneeFunctionInfo : public SEI
{
public:
  PayloadType payloadType() const override { return KNEE_FUNCTION_INFO; }

  uint32_t         m_kneeFunctionId              = 0;
  bool             m_kneeFunctionCancelFlag      = false;
  bool             m_kneeFunctionPersistenceFlag = false;
  uint32_t         m_inputDRange                 = 0;
  uint32_t         m_inputDispLuminance          = 0;
  uint32_t         m_outputDRange                = 0;
  uint32_t         m_outputDispLuminance         = 0;
  int              m_numKneePointsMinus1         = 0;
  // Both knee-point vectors start empty; m_numKneePointsMinus1 is a separate field.
  std::vector<int> m_inputKneePoint;
  std::vector<int> m_outputKneePoint;
};

// One coded-to-target pair of a remapping look-up table, zero by default.
struct ColourRemapLutPoint
{
  int codedValue  = 0;
  int targetValue = 0;
};

class SEIColourRemappingInfo : public SEI
{
public:
  PayloadType payloadType() const override { return COLOUR_REMAPPING_INFO; }

  uint32_t                         m_colourRemapId                         = 0;
  bool                             m_colourRemapCancelFlag                 = false;
  bool                             m_colourRemapPersistenceFlag            = false;
  bool                             m_colourRemapVideoSignalInfoPresentFlag = false;
  bool                             m_colourRemapFullRangeFlag              = false;
  uint32_t                         m_colourRemapPrimaries                  = 0;
  uint32_t                         m_colourRemapTransferFunction           = 0;
  uint32_t                         m_colourRemapMatrixCoefficients         = 0;
  uint32_t                         m_colourRemapInputBitDepth              = 0;
  uint32_t                         m_colourRemapBitDepth                   = 0;
  // Three counts matched by index to the three m_preLut vectors, which start empty.
  uint32_t                         m_preLutNumValMinus1[3]                 = {};
  std::vector<ColourRemapLutPoint> m_preLut[3];
  bool                             m_colourRemapMatrixPresentFlag          = false;
  uint32_t                         m_log2MatrixDenom                       = 0;
  // A 3x3 matrix of signed coefficients, all zero by default.
  int                              m_colourRemapCoeffs[3][3]               = {};
  uint32_t                         m_postLutNumValMinus1[3]                = {};
  std::vector<ColourRemapLutPoint> m_postLut[3];
};

class SEIAlternativeTransferCharacteristics : public SEI
{
public:
  PayloadType payloadType() const override { return ALTERNATIVE_TRANSFER_CHARACTERISTICS; }

  // The only nonzero numeric default among these records.
  uint32_t m_preferredTransferCharacteristics = 18;
};

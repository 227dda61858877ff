/*
 * Runs a picture through deinterlacing, colour conversion and resizing, using the stages that the
 * source and output call for. For each frame GetFrame crops the source through a view,
 * ChoosePlaces marks the active places, RelabelPlaneOrder may drop a needless conversion, and Run
 * passes the picture from place to place. Pictures between stages live in one reusable buffer per
 * place, while the last active place writes straight into the output. SetParameters supplies the
 * method, interpolation and crop rectangle these steps work from.
 */
#include "core/plugins/decoders/postproc/video_processing.h"

#include <set>

#include "core/plugins/decoders/postproc/color_space_conversion.h"
#include "core/plugins/decoders/postproc/conversion_table.h"
#include "core/plugins/decoders/postproc/deinterlacing.h"
#include "core/plugins/decoders/postproc/video_resizing.h"

namespace UMC {
namespace {

bool IsStructure(int value) {
  return value == PS_TOP_FIELD || value == PS_BOTTOM_FIELD || value == PS_FRAME || value == PS_TOP_FIELD_FIRST ||
         value == PS_BOTTOM_FIELD_FIRST;
}

bool IsYv12Pair(ColorFormat a, ColorFormat b) { return (a == YV12 && b == YUV420) || (a == YUV420 && b == YV12); }

// A 4:2:2 picture of deeper samples is first brought to 8 bits in its own format.
bool NeedsNarrowing(const VideoData& current, ColorFormat to) {
  if (current.GetColorFormat() != YUV422 || to == YUV422) return false;
  for (int i = 0; i < 3 && i < current.GetNumPlanes(); ++i) {
    if (current.Plane(i).sampleSize > 1) return true;
  }
  return false;
}

}  // namespace

// The five places hold three stages: the deinterlacer and the converter each stand in two, so a
// frame can be deinterlaced before or after conversion and converted once or twice.
VideoProcessing::VideoProcessing(bool encoderConversions) {
  deinterlacer_ = new Deinterlacing();
  auto* converter = new ColorSpaceConversion(encoderConversions);
  resizer_ = new VideoResizing();
  places_[roles_.deinterlace].stage = deinterlacer_;
  places_[roles_.preConversion].stage = converter;
  places_[roles_.conversion].stage = converter;
  places_[roles_.deinterlaceAfter].stage = deinterlacer_;
  places_[roles_.resize].stage = resizer_;
  used_ = 5;
}

VideoProcessing::~VideoProcessing() { Close(); }

Status VideoProcessing::Init(BaseCodecParams* params) { return SetParameters(params); }

Status VideoProcessing::SetParameters(BaseCodecParams* params) {
  auto* record = dynamic_cast<VideoProcessingParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  params_ = *record;
  // After Close the stage pointers are null, so the parameters are kept but no stage receives
  // them.
  if (deinterlacer_) deinterlacer_->SelectMethod(params_.m_DeinterlacingMethod);
  if (resizer_) resizer_->SelectInterpolation(params_.m_lInterpolation);
  const CropRectangle& crop = params_.m_SrcCropRect;
  // A rectangle of four zeros means no cropping.
  crop_ = crop.left != 0 || crop.top != 0 || crop.right != 0 || crop.bottom != 0;
  return UMC_OK;
}

Status VideoProcessing::GetInfo(BaseCodecParams* params) {
  auto* record = dynamic_cast<VideoProcessingParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  *record = params_;
  return UMC_OK;
}

Status VideoProcessing::Close() {
  // A stage may stand in several places; the set makes sure each is deleted once. A second call
  // finds empty places and deletes nothing, so the destructor can follow an explicit Close.
  std::set<BaseCodec*> stages;
  for (Place& place : places_) {
    if (place.stage) stages.insert(place.stage);
    place = Place{};
  }
  for (BaseCodec* stage : stages) delete stage;
  used_ = 0;
  deinterlacer_ = nullptr;
  resizer_ = nullptr;
  return UMC_OK;
}

// On success the chain owns the stage, and Close deletes it. On failure it stays with the caller.
Status VideoProcessing::AddStage(BaseCodec* stage, bool atEnd) {
  if (!stage) return UMC_ERR_NULL_PTR;
  if (used_ >= kPlaces) return UMC_ERR_FAILED;
  if (!atEnd) {
    // Moves from the end towards the front, so each place is copied before it is overwritten. The
    // role indices then go up by one to keep pointing at the same stages.
    for (int i = used_; i > 0; --i) places_[i] = places_[i - 1];
    for (int* role :
         {&roles_.deinterlace, &roles_.preConversion, &roles_.conversion, &roles_.deinterlaceAfter, &roles_.resize}) {
      ++*role;
    }
  }
  places_[atEnd ? used_ : 0] = Place{stage, true};
  ++used_;
  return UMC_OK;
}

// Starts from a clean slate for each frame, which also clears a preConversion that Run switched on
// for the previous one.
void VideoProcessing::ChoosePlaces(const VideoData& source, const VideoData& output) {
  for (Place& place : places_) place.active = false;
  places_[roles_.deinterlace].active =
      params_.m_DeinterlacingMethod != DEINTERLACING_NONE && source.GetPictureStructure() != PS_FRAME;
  // YV12 and YUV420 count as different here; RelabelPlaneOrder may switch this conversion off
  // again.
  places_[roles_.conversion].active = source.GetColorFormat() != output.GetColorFormat();
  places_[roles_.resize].active = source.GetWidth() != output.GetWidth() || source.GetHeight() != output.GetHeight();
  // A packed picture is converted first and the planar result deinterlaced.
  const ColorFormat to = output.GetColorFormat();
  if (places_[roles_.deinterlace].active && params_.m_DeinterlacingMethod > DEINTERLACING_DUPLICATE &&
      source.GetNumPlanes() < 3 && (to == YUV422 || to == YUV420)) {
    places_[roles_.deinterlace].active = false;
    places_[roles_.deinterlaceAfter].active = true;
  }
}

// Saves a conversion when YV12 and YUV420 differ only in plane order and another stage has to run
// anyway. The view exchanges the chroma planes of the same memory, and the caller's pointer is
// redirected to it.
void VideoProcessing::RelabelPlaneOrder(const VideoData*& source, VideoData*& target) {
  if (!IsYv12Pair(source->GetColorFormat(), target->GetColorFormat())) return;
  bool otherActive = false;
  for (int i = 0; i < kPlaces; ++i) otherActive = otherActive || (i != roles_.conversion && places_[i].active);
  // With nothing else to do, the conversion copies the planes in the other order.
  if (!otherActive) return;
  if (target->GetColorFormat() == YV12) {
    targetView_.DescribeAs(*target);
    targetView_.SwapChromaPlanes(YUV420);
    target = &targetView_;
  } else {
    // When cropping is on, the source is already sourceView_; describing it afresh is skipped and
    // only its planes are swapped.
    if (source != &sourceView_) sourceView_.DescribeAs(*source);
    sourceView_.SwapChromaPlanes(YUV420);
    source = &sourceView_;
  }
  places_[roles_.conversion].active = false;
}

// Frame type and times reach the output before the source data is checked, so they are changed
// even when the call fails later.
Status VideoProcessing::GetFrame(MediaData* in, MediaData* out) {
  auto* input = dynamic_cast<VideoData*>(in);
  auto* output = dynamic_cast<VideoData*>(out);
  if (!input || !output) return UMC_ERR_NULL_PTR;
  if (input->GetFrameType() >= NONE_PICTURE && input->GetFrameType() <= D_PICTURE) {
    output->SetFrameType(input->GetFrameType());
  }
  output->SetTime(input->GetStartTime(), input->GetEndTime());
  const VideoData* source = input;
  if (crop_) {
    const CropRectangle& r = params_.m_SrcCropRect;
    sourceView_.DescribeAs(*input);
    // A right or bottom of 0 stands for the full width or height: left 8 with the rest 0 keeps
    // columns 8 up to the width.
    sourceView_.Crop(r.left, r.top, r.right ? r.right : input->GetWidth(), r.bottom ? r.bottom : input->GetHeight());
    source = &sourceView_;  // uncropped when the rectangle does not fit
  }
  // Chosen from the cropped view, so cropping 720 columns to 704 for an output 704 wide needs no
  // resize in width.
  ChoosePlaces(*source, *output);
  if (source->GetNumPlanes() < 1 || !source->Plane(0).data) return UMC_ERR_NOT_ENOUGH_DATA;
  // The output's mapped size is preferred, then the source's; 1 is the last resort, so a finished
  // picture does not report a size of 0.
  size_t imageSize = output->GetMappedSize();
  if (imageSize == 0) imageSize = source->GetMappedSize();
  if (imageSize == 0) imageSize = 1;
  // The structure goes by what the chain is about to do: deinterlacing after conversion yields a
  // frame, otherwise a recognised source structure is carried over.
  if (places_[roles_.deinterlaceAfter].active) {
    output->SetPictureStructure(PS_FRAME);
  } else if (IsStructure(source->GetPictureStructure())) {
    output->SetPictureStructure(source->GetPictureStructure());
  }
  VideoData* target = output;
  RelabelPlaneOrder(source, target);
  const Status status = Run(source, target);
  if (status != UMC_OK) return status;
  // The input is marked as consumed only on success; after a failure its data size is unchanged.
  input->SetDataSize(0);
  output->SetDataSize(imageSize);
  return UMC_OK;
}

Status VideoProcessing::Run(const VideoData* source, VideoData* target) {
  int last = -1;
  for (int i = 0; i < kPlaces; ++i) {
    if (places_[i].active) last = i;
  }
  if (last < 0) {  // nothing to do but copy
    // With equal formats the converter takes its copy path, so the picture still reaches the
    // target.
    places_[roles_.conversion].active = true;
    last = roles_.conversion;
  }
  const VideoData* current = source;
  for (int i = 0; i <= last; ++i) {
    Place& place = places_[i];
    if (!place.active || !place.stage) continue;
    // False once preConversion is active, so the detour is taken at most once per frame; a second
    // UMC_ERR_NOT_IMPLEMENTED is returned to the caller.
    const bool converting = i == roles_.conversion && !places_[roles_.preConversion].active;
    if (converting && NeedsNarrowing(*current, target->GetColorFormat())) {
      places_[roles_.preConversion].active = true;
      preConversionFormat_ = current->GetColorFormat();
      preConversionDepth_ = 8;
      // The loop's increment brings i to preConversion. current has not moved, so that place reads
      // the same picture the conversion was about to read.
      i = roles_.preConversion - 1;
      continue;
    }
    // Places after the last active one are not visited, and the final result needs no extra copy.
    VideoData* into = i == last ? target : Intermediate(i, *current, *target);
    const Status status = place.stage->GetFrame(const_cast<VideoData*>(current), into);
    if (status == UMC_ERR_NOT_IMPLEMENTED && converting) {
      // No conversion for the pair: two steps through an intermediate format.
      places_[roles_.preConversion].active = true;
      // For NV12 to RGB32 the first try fails, preConversion then makes YUV420, and the conversion
      // runs again from that to RGB32.
      preConversionFormat_ = IntermediateFormat(current->GetColorFormat(), target->GetColorFormat());
      preConversionDepth_ = 8;
      i = roles_.preConversion - 1;
      continue;
    }
    if (status != UMC_OK) return status;
    current = into;
  }
  return UMC_OK;
}

// Only the resize place takes the target's size; the others keep the current one. Going from
// 720x576 to 640x480, a conversion ahead of the resize therefore gets a 720x576 buffer.
VideoData* VideoProcessing::Intermediate(int place, const VideoData& current, const VideoData& target) {
  const bool resizing = place == roles_.resize;
  const int width = resizing ? target.GetWidth() : current.GetWidth();
  const int height = resizing ? target.GetHeight() : current.GetHeight();
  ColorFormat format = current.GetColorFormat();
  int depth = current.Plane(0).bitDepth;
  if (place == roles_.conversion) {
    format = target.GetColorFormat();
    depth = target.Plane(0).bitDepth;
  } else if (place == roles_.preConversion) {
    format = preConversionFormat_;
    depth = preConversionDepth_;
  }
  VideoData& picture = intermediates_[place];
  // The buffer is allocated again only when size, format or depth changes, so a steady stream
  // reuses it.
  if (!picture.GetDataPointer() || picture.GetWidth() != width || picture.GetHeight() != height ||
      picture.GetColorFormat() != format || picture.Plane(0).bitDepth != depth) {
    picture.Init(width, height, format, depth);
    picture.Alloc();
  }
  // A deinterlacer further on reads the structure from this picture, so it has to travel along
  // with the samples.
  picture.SetPictureStructure(current.GetPictureStructure());
  return &picture;
}

}  // namespace UMC

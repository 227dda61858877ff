// The engine's own graph recipe: the body of the preview and the broadcast
// graph built from the engine's settings (sources, the video chain and its
// tee, the preview branch, encoders and writers, the audio chain and its
// renderers). The engine uses it unless it was given another recipe.
#pragma once

#include "engine/pipeline/graph_builder.h"

namespace engine {

class StandardGraphRecipe final : public IGraphRecipe {
 public:
  HRESULT Build(CGraphBuilder& engine, GraphKind kind, HWND notifyWindow) override;
};

}  // namespace engine

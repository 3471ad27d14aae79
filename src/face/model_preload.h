#pragma once

namespace kestran {

struct FaceScanContext;

// Loads the analysis's models on the scans' queue ahead of the first frame, so that the first scan
// is as quick as later ones. Once they are loaded, and faces can be analysed, the log says how
// long it took and whether the face model is there; then the analyser's `preloaded` is told on
// the main queue. `context` outlives the load.
void preloadModels(FaceScanContext& context);

} // namespace kestran

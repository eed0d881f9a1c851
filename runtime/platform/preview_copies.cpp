/*
 * Redirects opened files to private copies while a preview is active; files with the same identity
 * share one copy.
 */
#include "runtime/platform/preview_copies.h"

#include "runtime/base/error.h"

namespace vorn::platform {

PreviewCopies::PreviewCopies() {
  if (active_) throw RuntimeError(ErrorKind::Argument, "a preview is already running");
  active_ = this;
}

PreviewCopies::~PreviewCopies() {
  if (active_ == this) active_ = nullptr;
}

void PreviewCopies::preferPlace(std::string dir) {
  if (active_) active_->place_ = std::move(dir);
}

void PreviewCopies::divert(File& file) {
  PreviewCopies* preview = active_;
  if (!preview || file.isDiverted()) return;
  const std::string id = file.identity();
  auto it = preview->copies_.find(id);
  // privateCopy finishes before emplace starts, so a copy that throws leaves no entry and the next
  // open tries again.
  if (it == preview->copies_.end()) it = preview->copies_.emplace(id, file.privateCopy(preview->place_)).first;
  file.divertTo(it->second);
}

}  // namespace vorn::platform

#include "kestrin_browser/entry/run.h"

#include "kestrin_browser/entry/huge_page_heap.h"
#include "kestrin_browser/entry/profile_claim.h"
#include "kestrin_browser/entry/window_conf.h"
#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/media/early_image_decodes.h"
#include "kestrin_browser/ui/browser_surface.h"
#include "orvale/lib.h"
#include "quarvell/run_product.h"

namespace kestrin_browser {

int run() {
  // Before anything reads or cleans the state folder or the caches.
  const auto claim = entry::claim_profile();
  if (!claim) return claim.error();
  back_heap_with_huge_pages();
  // The mascot decodes while the window and its GL context are made; the start page takes the
  // decoded strip from the media provider.
  std::shared_ptr<const media::EarlyImageDecodes> early_decodes =
      media::EarlyImageDecodes::start(media::first_frame_raster_assets());
  orvale::Window::from_config(window_conf(), orvale::exec::boxed(quarvell::run_product(
                                                 [early_decodes](quarvell::ProductHostContext context) {
                                                   BrowserLaunchOptions options;
                                                   options.early_decodes = early_decodes;
                                                   return build_surface(std::move(context), std::move(options));
                                                 })));
  return 0;
}

}  // namespace kestrin_browser

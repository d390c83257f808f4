#include "kestrin_browser/entry/run.h"

#include "kestrin_browser/entry/huge_page_heap.h"
#include "kestrin_browser/entry/window_conf.h"
#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/ui/browser_surface.h"
#include "orvale/lib.h"
#include "quarvell/run_product.h"

namespace kestrin_browser {

void run() {
  back_heap_with_huge_pages();
  // The mascot decodes while the window and its GL context are made.
  media::start_builtin_image_decodes();
  orvale::Window::from_config(window_conf(), orvale::exec::boxed(quarvell::run_product(
                                                 [](quarvell::ProductHostContext context) {
                                                   return build_surface(std::move(context), BrowserLaunchOptions{});
                                                 })));
}

}  // namespace kestrin_browser

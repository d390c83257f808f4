/*
 * Assembles the product surface in two stages. build_surface obtains the preferences, library and
 * delivery, then passes them to build_surface_with, which a caller holding its own services can
 * enter directly. That second stage builds the media provider and the view, starts a soak run if
 * one was asked for, and fills in the surface. One input state links the view to the two capture
 * callbacks, which the surface keeps after this code returns.
 */
#include "kestrin_browser/ui/browser_surface.h"

#include "kestrin_browser/configuration/browser_configuration.h"
#include "kestrin_browser/performance/initial_tab_count.h"
#include "kestrin_browser/ui/browser_services.h"
#include "kestrin_browser/ui/browser_view.h"
#include "kestrin_browser/ui/input_capture.h"
#include "quarvell/product_view_functions.h"

namespace kestrin_browser {

quarvell::ProductSurface build_surface(quarvell::ProductHostContext context, BrowserLaunchOptions options) {
  // 1. Preferences, and the snapshot delivery starts from.
  preferences::PreferenceStore store = ui::browser_preferences();
  // Taken before the store is moved into the services below; delivery is set up from these values.
  const preferences::BrowserPreferences snapshot = store.snapshot();
  // 2-3. Library and delivery.
  library::BrowserLibrary library = options.library ? std::move(*options.library) : ui::browser_library();
  // Delivery reads the library by reference, so it is made before the library is moved away. If
  // the configuration fails, its notice travels on through the services to the chrome's start-up
  // state.
  ui::BrowserDeliverySetup delivery = ui::browser_delivery(library, snapshot);
  // The options' library may already have been moved from; the second stage uses the one in the
  // services instead.
  return build_surface_with(std::move(context), std::move(options),
                            BrowserServices{std::move(store), std::move(library), std::move(delivery.delivery),
                                            std::move(delivery.notice)});
}

quarvell::ProductSurface build_surface_with(quarvell::ProductHostContext context, BrowserLaunchOptions options,
                                            BrowserServices services) {
  // 4. The chrome's media provider.
  media::BrowserMediaProvider media = ui::browser_media_provider(services.library, std::move(options.early_decodes));
  // 5. The input flag both capture rules read.
  const ui::BrowserInputState input;
  // 6-7. The shell's handles and the launch settings.
  quarvell::HostController controller = context.controller();
  // The view gets its own copy of the hub, and the context keeps its hub for the soak run further
  // down.
  quarvell::devtools::DeveloperHub hub = context.hub;
  const ui::BrowserLaunchConfig launch{std::move(options.initial_address), performance::initial_tab_count()};

  // 8. The chrome's view.
  auto view = ui::build_browser_view(std::move(controller), hub, launch, std::move(services.preferences),
                                     std::move(services.library), std::move(services.delivery),
                                     ui::BrowserStartupState{std::move(services.notice)}, std::move(media), input,
                                     context.wake);

  // 9. A soak run watches the shell's figures, which are collected only while the developer tools
  // are visible.
  if (options.soak) {
    // The panel is opened before the run starts, so that figures are already being collected when
    // the soak begins to watch them.
    const quarvell::devtools::DeveloperHub soak_hub = context.hub;
    soak_hub.open_panel();
    soak::start_local_soak(soak_hub, std::move(options.soak->first), std::move(options.soak->second));
  }

  // 10. The surface.
  quarvell::ProductSurface surface;
  surface.view = std::make_unique<quarvell::BrastelProductView>(std::move(view), context.wake);
  // Both callbacks capture the input state by value, since they outlive this function's local; the
  // view was given a copy of the same object.
  surface.pointer_capture = std::make_shared<const std::function<bool(float, float)>>(
      [input](float x, float y) { return ui::chrome_takes_pointer(input, x, y); });
  surface.keyboard_capture =
      std::make_shared<const std::function<bool()>>([input] { return ui::chrome_takes_keyboard(input); });
  // The binding needs the clear colour to have exactly four parts, taken in the order red, green,
  // blue, alpha.
  const auto& [red, green, blue, alpha] = ui::chrome_clear_color;
  surface.clear_color = orvale::color::Color{red, green, blue, alpha};
  surface.content_top = static_cast<float>(ui::chrome_content_top);
  surface.guest_call_limit = configuration::guest_call_limit_from_environment();
  return surface;
}

}  // namespace kestrin_browser

# The delivery side of kestrin_browser: sources, the libraries they use and their tests.
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)

target_sources(kestrin_browser PRIVATE
  src/cache/artifact_cache.cpp
  src/cache/artifact_download.cpp
  src/cache/artifact_keyring.cpp
  src/cache/cache_entry.cpp
  src/cache/cache_error.cpp
  src/catalog/catalog_providers.cpp
  src/catalog/catalog_repository.cpp
  src/configuration/delivery_setup.cpp
  src/delivery/browser_delivery.cpp
  src/delivery/delivery_error.cpp
  src/http/client.cpp
  src/media/browser_media_provider.cpp
  src/media/builtin_assets.cpp
  src/media/early_image_decodes.cpp
  src/ui/address_field.cpp
  src/ui/background_tasks.cpp
  src/ui/browser_chrome.cpp
  src/ui/browser_open_context.cpp
  src/ui/chrome_stylesheets.cpp
  src/ui/browser_services.cpp
  src/ui/open_delivery.cpp
  src/ui/preference_persistence.cpp
  src/ui/start_page.cpp
)
target_link_libraries(kestrin_browser PUBLIC sarvo brastel_traits zembra PRIVATE CURL::libcurl image_decode)

# The chrome's built-in images, compiled in (browser/assets, made by the scripts there).
foreach(asset tuvik-wave.png star-outline.svg star-filled.svg arrow-left.svg refresh-cw.svg)
  string(MAKE_C_IDENTIFIER ${asset} symbol)
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  kestrin_embed_file(${embedded} ${CMAKE_CURRENT_SOURCE_DIR}/assets/${asset} kestrin_browser::media::embedded ${symbol})
  target_sources(kestrin_browser PRIVATE ${embedded})
endforeach()
# The chrome document's two stylesheets, compiled in.
foreach(sheet chrome developer_tools)
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded/${sheet}_css.cpp)
  kestrin_embed_file(${embedded} ${CMAKE_CURRENT_SOURCE_DIR}/src/ui/stylesheets/${sheet}.css kestrin_browser::ui::embedded ${sheet}_css)
  target_sources(kestrin_browser PRIVATE ${embedded})
endforeach()

add_subdirectory(tests)

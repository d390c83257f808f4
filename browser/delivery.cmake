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
  src/ui/browser_services.cpp
  src/ui/open_delivery.cpp
)
target_link_libraries(kestrin_browser PUBLIC sarvo PRIVATE CURL::libcurl)

add_subdirectory(tests)

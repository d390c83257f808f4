# The delivery side of kestrin_browser: sources, the libraries they use and their tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

target_sources(kestrin_browser PRIVATE
  src/http/client.cpp
)
target_link_libraries(kestrin_browser PUBLIC sarvo PRIVATE PkgConfig::CURL)

add_subdirectory(tests)

// kestrin_demo_site: the demo catalog's signing keys, its site (catalog, artifacts, icons and covers)
// and a loopback HTTPS server for it.
//
//   kestrin_demo_site keys <keys-dir>
//       Makes the catalog and artifact signing keys once (private files, mode 0600) and prints the
//       trust manifest that holds their public halves.
//   kestrin_demo_site build <keys-dir> <experiences-dir> <site-dir> <base-url>
//       Writes the signed catalog, the artifacts and their media under <site-dir>; every URL in the
//       catalog starts with <base-url>.
//   kestrin_demo_site serve <site-dir> <certificate> <key> <port-file>
//       Serves <site-dir> over HTTPS on 127.0.0.1 (a free port, written to <port-file>) until it is
//       stopped by SIGTERM or SIGINT.
//   kestrin_demo_site screenshot <window-id> <file.png>
//       Writes the pixels of an X window (the display of DISPLAY) as a PNG.
#include <httplib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <sodium.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/base64.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/read_file.h"
#include "kestrin_common/sha256.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// `keys` prints these ids with the public keys and `build` writes them beside the signatures, so
// that a reader can find the key for a signature. After a change here, trust manifests printed
// earlier no longer match new catalogs.
constexpr std::string_view catalog_key_id = "kestrin-demo-catalog";
constexpr std::string_view artifact_key_id = "kestrin-demo-artifacts";

// Ends the program with status 1, where a wrong command line gives 2. As it never returns, callers
// use a result straight after their check.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "kestrin_demo_site: %s\n", message.c_str());
  std::exit(1);
}

std::string read_or_fail(const fs::path& path) {
  auto bytes = kestrin_common::read_file(path);
  if (!bytes) fail("cannot read " + path.string() + ": " + bytes.error().message());
  return std::move(*bytes);
}

void write_or_fail(const fs::path& path, std::string_view bytes) {
  if (!kestrin_common::atomic_replace(path, bytes)) fail("cannot write " + path.string());
}

// An Ed25519 pair in libsodium's layout: 32 bytes of public key and 64 of secret key.
struct KeyPair {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};

// A key file holds the 64-byte libsodium secret key in hexadecimal; the public key is its second half.
KeyPair load_or_make_key(const fs::path& file) {
  KeyPair pair;
  if (fs::exists(file)) {
    // 64 bytes are 128 hexadecimal digits. The cut drops the newline written after them, and a
    // shorter file fails the size check below.
    const auto decoded = kestrin_common::hex_decode(read_or_fail(file).substr(0, 2 * pair.secret_key.size()));
    if (!decoded || decoded->size() != pair.secret_key.size()) fail(file.string() + " is not a signing key");
    std::copy(decoded->begin(), decoded->end(), pair.secret_key.begin());
    // The public key comes out of the secret one, so there is no second file that could fall out
    // of step with it.
    crypto_sign_ed25519_sk_to_pk(pair.public_key.data(), pair.secret_key.data());
    return pair;
  }
  crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
  const std::string hex = kestrin_common::hex_encode(pair.secret_key) + "\n";
  // Created private: the secret never sits in a file others can read, not even for a moment.
  const fs::path temporary = file.string() + ".partial";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Tested from left to right: a short write counts as a failure, and so does close, which can be
  // the first to report a write error.
  if (fd < 0 || ::write(fd, hex.data(), hex.size()) != static_cast<ssize_t>(hex.size()) || ::close(fd) != 0) {
    fail("cannot write " + temporary.string());
  }
  // The key gets its real name only once it is complete. A run stopped earlier leaves just the
  // .partial file, which the existence check above does not look at, so the next run makes a new
  // key.
  fs::rename(temporary, file);
  sodium_memzero(const_cast<char*>(hex.data()), hex.size());
  return pair;
}

// Signs with Ed25519 and gives the 64-byte signature alone as 128 hexadecimal digits. The length
// pointer is null because that length is fixed. `build` passes an artifact's digest, but the whole
// payload of the catalog.
std::string sign_hex(const KeyPair& key, std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), key.secret_key.data());
  return kestrin_common::hex_encode(signature);
}

int keys(const fs::path& folder) {
  fs::create_directories(folder);
  // Set before any key is written. `replace` gives exactly mode 0700, also to a folder that
  // existed with wider permissions.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  const KeyPair catalog = load_or_make_key(folder / "catalog.key");
  const KeyPair artifacts = load_or_make_key(folder / "artifact.key");
  // Json::array is spelled out because nlohmann turns a braced list of pairs that start with a
  // string into an object. The ordered type keeps the members in this order, so the same keys
  // print the same text on each run.
  const Json manifest = {
      {"catalogKeys", Json::array({{{"keyId", catalog_key_id}, {"publicKeyHex", kestrin_common::hex_encode(catalog.public_key)}}})},
      {"artifactKeys",
       Json::array({{{"keyId", artifact_key_id}, {"publicKeyHex", kestrin_common::hex_encode(artifacts.public_key)}}})},
  };
  std::puts(manifest.dump().c_str());
  return 0;
}

// --- media: icons and covers drawn from a few shapes -------------------------------------------

struct Rgb {
  // Each component runs from 0 to 1; Picture scales it to 255.
  float r, g, b;
};

// An RGBA image of 8 bits a channel, stored row by row from the top. It starts as transparent
// black. `paint` blends over what is there, so the order of calls decides what lies on top; `set`
// overwrites.
class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4) {}

  // Calls `shade` for every pixel centre with coordinates in [0, 1] and blends what it returns.
  void paint(const std::function<float(float x, float y)>& coverage, Rgb colour) {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        // Shapes are evaluated at pixel centres: in a picture 128 wide the first is at 0.5 / 128,
        // about 0.004. The shape functions return values far outside [0, 1], and this clamp is
        // what makes a blend weight of them.
        const float a = std::clamp(coverage((x + 0.5f) / width_, (y + 0.5f) / height_), 0.0f, 1.0f);
        if (a <= 0) continue;
        std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
        // A plain mix by coverage: a channel at 100 under a colour of 1.0 at half coverage becomes
        // 50 + 127.5, rounded to 178.
        p[0] = static_cast<std::uint8_t>(std::lround(p[0] * (1 - a) + colour.r * 255 * a));
        p[1] = static_cast<std::uint8_t>(std::lround(p[1] * (1 - a) + colour.g * 255 * a));
        p[2] = static_cast<std::uint8_t>(std::lround(p[2] * (1 - a) + colour.b * 255 * a));
        // Alpha adds up and stops at 255, so it stays full once the gradient has covered the
        // picture.
        p[3] = static_cast<std::uint8_t>(std::lround(std::min(255.0f, p[3] + 255 * a)));
      }
    }
  }

  void vertical_gradient(Rgb top, Rgb bottom) {
    for (int y = 0; y < height_; ++y) {
      // k is 0 in the top row and 1 in the bottom one. The maximum keeps a picture of a single row
      // from dividing by zero.
      const float k = static_cast<float>(y) / std::max(1, height_ - 1);
      const Rgb c{top.r + (bottom.r - top.r) * k, top.g + (bottom.g - top.g) * k, top.b + (bottom.b - top.b) * k};
      // Each row is a paint over the whole picture whose coverage is 1 in that row alone: the
      // centres of its neighbours are a full 1 / height away, twice the limit. The work therefore
      // grows with the square of the height.
      paint([&](float, float py) { return std::abs(py - (y + 0.5f) / height_) < 0.5f / height_ ? 1.0f : 0.0f; }, c);
    }
  }

  [[nodiscard]] std::string png() const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call only works out how many bytes the PNG takes, the second fills a buffer of
    // that size. The macro takes the image itself, not its address. The zeros before and after the
    // pixels ask for no conversion to 8 bits and for rows packed without gaps.
    if (!png_image_write_get_memory_size(image, size, 0, pixels_.data(), 0, nullptr)) fail("cannot encode a PNG");
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels_.data(), 0, nullptr)) fail("cannot encode a PNG");
    // The call has put the number of bytes it wrote in `size`.
    out.resize(size);
    return out;
  }

  void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The caller keeps x and y inside the picture. Alpha is set to full, so the pixel hides what
    // was there.
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  }

  // Motifs multiply x by this, which makes one unit the picture's height on both axes: discs stay
  // round in the 640 x 360 cover, where it is about 1.78.
  [[nodiscard]] float aspect() const { return static_cast<float>(width_) / height_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

// Anti-aliased coverage of a disc and of a rectangle, in picture units, `soft` wide at the edge.
float disc(float x, float y, float cx, float cy, float radius, float soft) {
  // The value is 0.5 on the edge and changes by 1 over `soft`. With a radius of 0.07 and a `soft`
  // of 0.01 it is 1 at a distance of 0.065 and 0 at 0.075. It is not clamped here.
  return (radius - std::hypot(x - cx, y - cy)) / soft + 0.5f;
}
float box(float x, float y, float x0, float y0, float x1, float y1, float soft) {
  // The nearest side decides: 0.5 on the edge, 0 half a `soft` outside, and growing past 1 further
  // in.
  return std::min({(x - x0) / soft, (x1 - x) / soft, (y - y0) / soft, (y1 - y) / soft}) + 0.5f;
}

// What the catalog says of one experience, with the colours and the motif its icon and cover are
// drawn from. The text fields are views that own nothing, so they must point at text that outlives
// them, as the literals in the list below do.
struct Experience {
  std::string_view id;
  std::string_view title;
  std::string_view summary;
  std::string_view category;
  std::string_view initials;
  std::vector<std::string_view> tags;
  bool curated;
  Rgb top, bottom;
  // Draws the experience's motif into a picture; `a` is its width over its height.
  void (*motif)(Picture&, float a);
};

void ember_motif(Picture& p, float a) {
  const float soft = 0.01f;
  for (int i = 0; i < 28; ++i) {  // sparks in an arc above the source
    const float t = i / 27.0f;
    // The sparks run from 27 to 153 degrees, right to left, as green rises from 0.45 to 0.9 and
    // turns them yellow. The sine of i scatters the distance between about 0.22 and 0.38 without
    // random numbers, so each build draws the same picture.
    const float angle = 3.14159f * (0.15f + 0.7f * t);
    const float r = 0.30f + 0.08f * std::sin(i * 2.1f);
    // y grows downwards, so the sine is subtracted to put the spark above the source; the 1.4
    // stretches the arc upwards.
    const float cx = 0.5f * a + std::cos(angle) * r, cy = 0.78f - std::sin(angle) * r * 1.4f;
    const Rgb c{1.0f, 0.45f + 0.45f * t, 0.15f};
    p.paint([&](float x, float y) { return disc(x * a, y, cx, cy, 0.025f + 0.02f * (i % 3), soft); }, c);
  }
  // Painted last, so that the source covers the sparks that reach it.
  p.paint([&](float x, float y) { return disc(x * a, y, 0.5f * a, 0.8f, 0.07f, soft); }, Rgb{1, 0.9f, 0.6f});
}

void serpent_motif(Picture& p, float a) {
  const float cell = 0.1f;
  const std::array<std::pair<int, int>, 9> body{{{2, 6}, {3, 6}, {4, 6}, {4, 5}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {7, 3}}};
  // Centres a square of ten by ten cells, as high as the picture: the shift is 0 in the square
  // icon and about 0.39 in the cover.
  const float left = 0.5f * a - 0.5f;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const float x0 = left + body[i].first * cell, y0 = body[i].second * cell;
    // k runs from 0 to 8/9 along the body, which takes red from 0.35 to about 0.62.
    const float k = static_cast<float>(i) / body.size();
    // Each square is drawn 0.008 inside its cell, which leaves a gap of 0.016 between neighbours
    // and shows the body's segments.
    p.paint([&](float x, float y) { return box(x * a, y, x0 + 0.008f, y0 + 0.008f, x0 + cell - 0.008f, y0 + cell - 0.008f, 0.006f); },
            Rgb{0.35f + 0.3f * k, 0.9f, 0.45f});
  }
  // The seed sits in column 7 of row 1, straight above the body's last square in row 3.
  p.paint([&](float x, float y) { return box(x * a, y, left + 0.72f, 0.12f, left + 0.78f, 0.18f, 0.006f); }, Rgb{1, 0.8f, 0.2f});
}

void lantern_motif(Picture& p, float a) {
  // Each entry is a centre across, a centre down and a size. Only the centre across is multiplied
  // by the aspect, so a wider picture spreads the lanterns out and keeps their shape.
  const std::array<std::array<float, 3>, 3> lanterns{{{0.30f, 0.55f, 0.16f}, {0.55f, 0.35f, 0.20f}, {0.76f, 0.62f, 0.13f}}};
  for (const auto& [cx, cy, size] : lanterns) {
    const float x0 = cx * a - size * 0.35f, x1 = cx * a + size * 0.35f, y0 = cy - size * 0.5f, y1 = cy + size * 0.5f;
    // The glow goes first, under the body. The 0.3 applies before paint clamps, so the glow
    // thickens inwards, from 0.15 on its edge to 1.25 x 0.3 = 0.375 where the body begins.
    p.paint([&](float x, float y) { return box(x * a, y, x0 - 0.03f, y0 - 0.03f, x1 + 0.03f, y1 + 0.03f, 0.04f) * 0.3f; },
            Rgb{1, 0.7f, 0.3f});
    p.paint([&](float x, float y) { return box(x * a, y, x0, y0, x1, y1, 0.006f); }, Rgb{0.95f, 0.45f, 0.15f});
    // The bright pane is inset by a fifth of the body's width and a quarter of its height on each
    // side: for a size of 0.20, by 0.028 and 0.05.
    p.paint([&](float x, float y) { return box(x * a, y, x0 + 0.2f * size * 0.7f, y0 + 0.25f * size, x1 - 0.2f * size * 0.7f,
                                               y1 - 0.25f * size, 0.006f) * 0.6f; },
            Rgb{1, 0.85f, 0.5f});
  }
}

// Built on the first call and kept until the program ends, so the reference stays valid. The order
// is the catalog's order, and each id must also be the name of a .wasm file in the experiences
// folder.
const std::vector<Experience>& experiences() {
  static const std::vector<Experience> list{
      {"ember-fountain", "Ember Fountain", "Sparks rise from your pointer and rain back down.", "place", "EF",
       {"particles", "relaxing"}, true, {0.20f, 0.08f, 0.30f}, {0.55f, 0.20f, 0.25f}, ember_motif},
      {"grid-serpent", "Grid Serpent", "Steer a hungry serpent around the grid with the arrow keys.", "object", "GS",
       {"arcade", "keyboard"}, true, {0.05f, 0.20f, 0.15f}, {0.10f, 0.35f, 0.25f}, serpent_motif},
      {"letter-lanterns", "Letter Lanterns", "Type a wish and watch its letters float away as lanterns.", "character", "LL",
       {"typing", "night"}, false, {0.03f, 0.05f, 0.18f}, {0.15f, 0.10f, 0.35f}, lantern_motif},
  };
  return list;
}

// Writes a file and returns its catalog entry. Size and hash are taken from the very bytes that
// were written, so the entry describes that file.
Json media(const fs::path& site, const std::string& base_url, const std::string& name, const std::string& bytes) {
  write_or_fail(site / "media" / name, bytes);
  return {{"url", base_url + "/media/" + name},
          {"sizeBytes", bytes.size()},
          {"sha256Hex", kestrin_common::hex_encode(kestrin_common::Sha256::digest(bytes))}};
}

// Reads each module, writes it with its two pictures under the site and gathers the entries, then
// signs the list as a whole. Any failure ends the program, so no catalog is written for a site
// that is half made.
int build(const fs::path& keys_folder, const fs::path& experiences_folder, const fs::path& site, std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  if (!base_url.starts_with("https://")) fail("the base URL must start with https://");
  // Loads the pairs that `keys` made. They have to be the same ones, or the trust manifest it
  // printed does not verify this catalog.
  const KeyPair catalog_key = load_or_make_key(keys_folder / "catalog.key");
  const KeyPair artifact_key = load_or_make_key(keys_folder / "artifact.key");

  Json list = Json::array();
  for (const Experience& e : experiences()) {
    const std::string id(e.id);
    const std::string wasm = read_or_fail(experiences_folder / (id + ".wasm"));
    // The artifact's signature covers these 32 raw bytes, neither the module itself nor the
    // hexadecimal text in the catalog. A check hashes the file first and verifies the signature
    // over the result.
    const auto digest = kestrin_common::Sha256::digest(wasm);
    const std::string artifact_name = id + "-1.0.0.wasm";
    write_or_fail(site / "artifacts" / artifact_name, wasm);

    Picture icon(128, 128);
    // The gradient covers every pixel, so it comes before the motif, which is blended over it.
    icon.vertical_gradient(e.top, e.bottom);
    e.motif(icon, icon.aspect());
    Picture cover(640, 360);
    cover.vertical_gradient(e.top, e.bottom);
    e.motif(cover, cover.aspect());

    Json tags = Json::array();
    for (const auto tag : e.tags) tags.push_back(tag);
    list.push_back({
        {"id", id},
        {"version", "1.0.0"},
        {"title", e.title},
        {"summary", e.summary},
        {"category", e.category},
        {"artifact",
         {{"url", base_url + "/artifacts/" + artifact_name},
          {"sizeBytes", wasm.size()},
          {"sha256Hex", kestrin_common::hex_encode(digest)},
          {"keyId", artifact_key_id},
          {"signatureHex", sign_hex(artifact_key, digest)}}},
        {"icon", media(site, base_url, id + "-icon.png", icon.png())},
        {"cover", media(site, base_url, id + "-cover.png", cover.png())},
        {"initials", e.initials},
        {"tags", tags},
        {"curated", e.curated},
    });
  }
  // The revision only grows from one build to the next, so a rebuilt catalog is never a rollback.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const Json manifest = {
      {"schemaVersion", 1},
      {"catalogId", "kestrin-demo"},
      {"revision", now_ms},
      {"generatedAtUnixMs", now_ms},
      {"experiences", list},
  };
  // Serialised once, and the same string is both signed and encoded. The signature is over these
  // exact bytes, spaces and line breaks included; base64 carries them unchanged, however the
  // envelope around them is laid out.
  const std::string payload = manifest.dump(2);
  const Json envelope = {
      {"keyId", catalog_key_id},
      {"payloadBase64", kestrin_common::base64_encode(kestrin_common::as_bytes(payload))},
      {"signatureHex", sign_hex(catalog_key, kestrin_common::as_bytes(payload))},
  };
  // Written last, after every file it names, so a reader that finds the new catalog finds its
  // artifacts and media too.
  write_or_fail(site / "native-releases" / "browser" / "catalog.json", envelope.dump(2) + "\n");
  std::printf("%s/native-releases/browser/catalog.json\n", base_url.c_str());
  return 0;
}

// A signal handler receives nothing but the signal's number, so the server it has to stop is
// reached through this global. It is null until the server is bound.
httplib::SSLServer* running_server = nullptr;

void stop_server(int) {
  if (running_server) running_server->stop();
}

// Blocks until a signal stops the server. The order matters: load the certificate and the folder,
// take a port, publish it, then arrange for the stop and listen.
int serve(const fs::path& site, const fs::path& certificate, const fs::path& key, const fs::path& port_file) {
  httplib::SSLServer server(certificate.c_str(), key.c_str());
  if (!server.is_valid()) fail("cannot load the server certificate " + certificate.string());
  if (!server.set_mount_point("/", site.string())) fail("no site folder " + site.string());
  server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::fprintf(stderr, "kestrin_demo_site: %s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) fail("cannot listen on 127.0.0.1");
  // Written once the port is held, so whoever waits for this file reads the number the system
  // really gave.
  write_or_fail(port_file, std::to_string(port) + "\n");
  // Set before the handlers are installed, so that they find the server from the first signal on.
  running_server = &server;
  std::signal(SIGTERM, stop_server);
  std::signal(SIGINT, stop_server);
  // Returns when the handler calls stop, and the program then ends with status 0.
  server.listen_after_bind();
  return 0;
}

int screenshot(std::string_view window_text, const fs::path& file) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) fail("cannot open the X display");
  // Base 0 reads the number by its prefix, so a window id can be given in decimal or as 0x1a,
  // which is 26.
  const Window window = std::stoul(std::string(window_text), nullptr, 0);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) fail("no window " + std::string(window_text));
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) fail("cannot read the window's pixels");
  Picture picture(attributes.width, attributes.height);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, the usual layout of
      // a 24-bit X visual: 0x336699 gives 51, 102 and 153. Bits above these are dropped.
      const unsigned long p = XGetPixel(image, x, y);
      picture.set(x, y, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
    }
  }
  // The pixels have been copied into `picture`, so the X resources can go before the encoding
  // starts.
  XDestroyImage(image);
  XCloseDisplay(display);
  write_or_fail(file, picture.png());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // libsodium has to be initialised before keys are made. It returns 1 when that was done already,
  // so only a negative result is a failure.
  if (sodium_init() < 0) fail("libsodium did not start");
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // A command runs only with its exact number of arguments, its own name included; one too few or
  // too many falls through to the usage text and status 2.
  if (args.size() == 2 && args[0] == "keys") return keys(args[1]);
  if (args.size() == 5 && args[0] == "build") return build(args[1], args[2], args[3], std::string(args[4]));
  if (args.size() == 5 && args[0] == "serve") return serve(args[1], args[2], args[3], args[4]);
  if (args.size() == 3 && args[0] == "screenshot") return screenshot(args[1], args[2]);
  std::fputs(
      "usage: kestrin_demo_site keys <keys-dir>\n"
      "       kestrin_demo_site build <keys-dir> <experiences-dir> <site-dir> <base-url>\n"
      "       kestrin_demo_site serve <site-dir> <certificate> <key> <port-file>\n"
      "       kestrin_demo_site screenshot <window-id> <file.png>\n",
      stderr);
  return 2;
}

#include "pontrel/kessmir_backend/module_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/bytes.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/read_file.h"
#include "kestrin_common/sha256.h"

namespace pontrel::kessmir_backend {

namespace fs = std::filesystem;

namespace {

// Entry layout: magic, format version, key, payload length, the zstd level it was compressed with,
// the length of the payload's leading bytes and those bytes uncompressed, then the whole payload
// in chunks of `chunk_bytes` (the last one shorter), one zstd frame each, back to back; every
// frame carries its size and a checksum of its content (XXH64), which decompression verifies.
// Entries of an earlier format are refused (and the module compiled again).
constexpr std::array<char, 8> magic = {'K', 'S', 'M', 'R', 'C', 'O', 'D', 'E'};
constexpr std::uint32_t format_version = 5;
constexpr std::size_t header_size = magic.size() + 4 + 32 + 8 + 4 + 4;
// The engine's version header is 16 bytes; a few more cost nothing.
constexpr std::size_t prefix_bytes = 64;
constexpr std::string_view entry_extension = ".kcode";
// An entry's use count sits beside it in "<key>.uses.kcount"; its stem differs from the entry's,
// so the two never share a temporary file.
constexpr std::string_view uses_suffix = ".uses.kcount";
constexpr std::string_view uses_extension = ".kcount";
// No engine produces a module of code this large; a header claiming more is damaged.
constexpr std::uint64_t max_payload_bytes = 1ull << 32;
// Compression runs in steps of this much input, so a recompression can stop between two of them.
constexpr std::size_t compression_step_bytes = 128 * 1024;
// Small enough that a few threads share a few megabytes of code evenly, large enough that the
// compression hardly suffers.
constexpr std::size_t chunk_bytes = 512 * 1024;
// Threads that decompress beside the caller once the engine has looked at the code's header.
constexpr std::size_t decompression_helpers = 2;
// A module's key is hashed in pieces of this size, by the caller and up to this many helpers.
constexpr std::size_t key_piece_bytes = 256 * 1024;
constexpr std::size_t key_helpers = 3;

struct CompressionContextDeleter {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get_le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

std::size_t prefix_length(std::uint64_t payload_length) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(prefix_bytes, payload_length));
}

// An empty payload still has one (empty) chunk.
std::size_t chunk_count(std::uint64_t payload_length) {
  return std::max<std::size_t>(1, static_cast<std::size_t>((payload_length + chunk_bytes - 1) / chunk_bytes));
}

std::size_t chunk_length(std::uint64_t payload_length, std::size_t chunk) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes, payload_length - chunk * chunk_bytes));
}

struct EntryHeader {
  std::uint64_t payload_length;
  int compression_level;
};

// The fixed part of a well-formed entry header for `key`, or nothing.
std::optional<EntryHeader> read_header(std::span<const std::uint8_t> file, const CacheKey& key) {
  if (file.size() < header_size) return std::nullopt;
  const std::uint8_t* p = file.data();
  if (std::memcmp(p, magic.data(), magic.size()) != 0) return std::nullopt;
  p += magic.size();
  if (get_le(p, 4) != format_version) return std::nullopt;
  p += 4;
  if (std::memcmp(p, key.data(), key.size()) != 0) return std::nullopt;
  p += key.size();
  const std::uint64_t length = get_le(p, 8);
  p += 8;
  const auto level = static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(p, 4)));
  p += 4;
  if (length > max_payload_bytes || level < ZSTD_minCLevel() || level > ZSTD_maxCLevel()) return std::nullopt;
  if (get_le(p, 4) != prefix_length(length)) return std::nullopt;
  return EntryHeader{length, level};
}

// Where the parts of a well-formed entry for `key` lie in its file, or nothing.
struct EntryLayout {
  std::uint64_t payload_length;
  std::span<const std::uint8_t> prefix;
  std::vector<std::span<const std::uint8_t>> frames;  // chunk by chunk
};

std::optional<EntryLayout> read_layout(std::span<const std::uint8_t> file, const CacheKey& key) {
  const auto header = read_header(file, key);
  if (!header) return std::nullopt;
  const std::size_t prefix = prefix_length(header->payload_length);
  if (file.size() < header_size + prefix) return std::nullopt;
  EntryLayout layout{header->payload_length, file.subspan(header_size, prefix), {}};
  auto rest = file.subspan(header_size + prefix);
  const std::size_t chunks = chunk_count(header->payload_length);
  layout.frames.reserve(chunks);
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::size_t size = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
    if (ZSTD_isError(size)) return std::nullopt;
    const auto frame = rest.first(size);
    if (ZSTD_getFrameContentSize(frame.data(), frame.size()) != chunk_length(header->payload_length, i)) {
      return std::nullopt;
    }
    layout.frames.push_back(frame);
    rest = rest.subspan(size);
  }
  if (!rest.empty()) return std::nullopt;
  return layout;
}

// Decompresses one chunk's frame into its place in `payload`; false on a damaged frame or a
// content checksum that does not match.
bool decompress_frame(std::span<const std::uint8_t> frame, std::span<std::uint8_t> place) {
  // One context per thread: a context of its own for every frame would cost an allocation of
  // about a hundred kilobytes each time.
  struct ContextDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
  };
  thread_local const std::unique_ptr<ZSTD_DCtx, ContextDeleter> context(ZSTD_createDCtx());
  const std::size_t written =
      context ? ZSTD_decompressDCtx(context.get(), place.data(), place.size(), frame.data(), frame.size())
              : ZSTD_decompress(place.data(), place.size(), frame.data(), frame.size());
  return !ZSTD_isError(written) && written == place.size();
}

bool decompress_chunk(std::span<const std::uint8_t> frame, std::size_t chunk, std::span<std::uint8_t> payload) {
  return decompress_frame(frame, payload.subspan(chunk * chunk_bytes, chunk_length(payload.size(), chunk)));
}

// Decompresses every chunk here; false on a damaged chunk, or leading bytes that differ from the
// ones the entry keeps uncompressed.
bool decompress_all(const EntryLayout& layout, CodeBuffer& payload) {
  const std::span<std::uint8_t> out(payload.data(), payload.size());
  for (std::size_t i = 0; i < layout.frames.size(); ++i) {
    if (!decompress_chunk(layout.frames[i], i, out)) return false;
  }
  return std::ranges::equal(layout.prefix, payload.bytes().first(layout.prefix.size()));
}

// An entry's file, read whole into memory whose pages are present already.
std::optional<CodeBuffer> read_entry_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > max_payload_bytes) {
    return std::nullopt;
  }
  auto file = CodeBuffer::allocate(static_cast<std::size_t>(info.st_size));
  if (!file) return std::nullopt;
  std::size_t done = 0;
  while (done < file->size()) {
    const auto got = ::pread(fd, file->data() + done, file->size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // an error, or a file cut short while it is read
    done += static_cast<std::size_t>(got);
  }
  return file;
}

// The whole entry, or nothing when compression fails or `give_up` (asked before every step) says so.
template <typename GiveUp>
std::optional<std::vector<std::uint8_t>> encode_entry(const CacheKey& key, std::span<const std::uint8_t> payload,
                                                      int level, GiveUp give_up) {
  std::vector<std::uint8_t> file(magic.begin(), magic.end());
  put_u32(file, format_version);
  file.insert(file.end(), key.begin(), key.end());
  put_u64(file, payload.size());
  put_u32(file, static_cast<std::uint32_t>(level));
  const auto prefix = payload.first(prefix_length(payload.size()));
  put_u32(file, static_cast<std::uint32_t>(prefix.size()));
  file.insert(file.end(), prefix.begin(), prefix.end());
  const std::unique_ptr<ZSTD_CCtx, CompressionContextDeleter> context(ZSTD_createCCtx());
  if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) {
    return std::nullopt;
  }
  std::size_t bound = 0;
  for (std::size_t i = 0; i < chunk_count(payload.size()); ++i) bound += ZSTD_compressBound(chunk_length(payload.size(), i));
  const std::size_t start = file.size();
  file.resize(start + bound);
  ZSTD_outBuffer out{file.data() + start, file.size() - start, 0};
  for (std::size_t chunk = 0; chunk < chunk_count(payload.size()); ++chunk) {
    const auto input = payload.subspan(chunk * chunk_bytes, chunk_length(payload.size(), chunk));
    // The pledged size puts the content size into the frame and keeps the window no larger than
    // the chunk, which bounds the memory of the high levels.
    if (ZSTD_isError(ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_only)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context.get(), input.size()))) {
      return std::nullopt;
    }
    std::size_t offset = 0;
    for (;;) {
      if (give_up()) return std::nullopt;
      const std::size_t step = std::min(compression_step_bytes, input.size() - offset);
      const bool last = offset + step == input.size();
      ZSTD_inBuffer in{input.data() + offset, step, 0};
      // The output has room for the whole bound, so every call makes progress until the step is
      // in (and, for the last one, the frame is closed).
      for (;;) {
        const std::size_t left = ZSTD_compressStream2(context.get(), &out, &in, last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) return std::nullopt;
        if (last ? left == 0 : in.pos == in.size) break;
        if (out.pos == out.size) return std::nullopt;
      }
      offset += step;
      if (last) break;
    }
  }
  file.resize(start + out.pos);
  return file;
}

// Replaces the file whole; a failed write takes its temporary file with it, so nothing partial
// stays in the cache folder.
bool replace_file(const fs::path& path, std::string_view bytes) {
  if (kestrin_common::atomic_replace(path, bytes)) return true;
  std::error_code ignored;
  fs::remove(kestrin_common::sibling_temporary_path(path), ignored);
  return false;
}

std::uint64_t read_count(const fs::path& path) {
  const auto text = kestrin_common::read_file(path);
  if (!text) return 0;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), count);
  return error == std::errc() && end == text->data() + text->size() ? count : 0;
}

// The digests of a module's pieces: the caller's, and the helpers' own until adopted.
struct KeyPieces final : SharedPieces::Job {
  explicit KeyPieces(std::span<const std::uint8_t> bytes)
      : bytes(bytes), digests(std::max<std::size_t>(1, (bytes.size() + key_piece_bytes - 1) / key_piece_bytes)),
        helper_digests(digests.size()) {}

  [[nodiscard]] kestrin_common::Sha256Digest digest(std::size_t piece) const {
    const std::size_t begin = piece * key_piece_bytes;
    return kestrin_common::Sha256::digest(bytes.subspan(begin, std::min(key_piece_bytes, bytes.size() - begin)));
  }
  bool work_on_caller(std::size_t piece) override {
    digests[piece] = digest(piece);
    return true;
  }
  bool work_on_helper(std::size_t piece) override {
    helper_digests[piece] = digest(piece);
    return true;
  }
  void adopt(std::size_t piece) override { digests[piece] = helper_digests[piece]; }
  bool take_over(std::size_t piece) override { return work_on_caller(piece); }
  bool adopt_taken_over(std::size_t) override { return true; }

  std::span<const std::uint8_t> bytes;
  std::vector<kestrin_common::Sha256Digest> digests;
  std::vector<kestrin_common::Sha256Digest> helper_digests;
};

}  // namespace

ModuleKeyHash::ModuleKeyHash(std::span<const std::uint8_t> module_bytes, std::string_view engine_version,
                             std::string_view engine_flags) {
  // The module is hashed in pieces of a fixed size, shared with helper threads, and the key is the
  // hash of the pieces' digests: as hard to collide as SHA-256 itself, at a fraction of the time.
  const auto job = std::make_shared<KeyPieces>(module_bytes);
  hashing_ = SharedPieces::create(job->digests.size(), job);
  hashing_->start_helpers(job->digests.size() > 1 ? key_helpers : 0);
  static_cast<void>(hashing_->run());
  kestrin_common::Sha256 hash;
  // Length prefixes keep the fields from running into each other.
  for (const std::string_view part : {engine_version, engine_flags}) {
    hash.update(std::to_string(part.size()) + ":");
    hash.update(part);
  }
  hash.update(std::to_string(module_bytes.size()) + ":" + std::to_string(key_piece_bytes) + ":");
  for (const auto& digest : job->digests) hash.update(digest);
  key_ = hash.finish();
}

ModuleKeyHash::~ModuleKeyHash() { hashing_->wait_for_helpers(); }

CacheKey cache_key(std::span<const std::uint8_t> module_bytes, std::string_view engine_version,
                   std::string_view engine_flags) {
  return ModuleKeyHash(module_bytes, engine_version, engine_flags).key();
}

std::expected<std::unique_ptr<ModuleCache>, std::string> ModuleCache::open(const fs::path& directory,
                                                                           const CacheSettings& settings) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) return std::unexpected("failed to create cache directory " + directory.string() + ": " + error.message());
  fs::path canonical = fs::canonical(directory, error);
  if (error) return std::unexpected("failed to canonicalize cache directory " + directory.string() + ": " + error.message());
  if (!fs::is_directory(canonical, error)) return std::unexpected("cache path " + canonical.string() + " is not a directory");
  // Entries and use counts whose writer ended before its rename.
  kestrin_common::remove_stale_temporaries(canonical);
  return std::make_unique<ModuleCache>(Passkey{}, std::move(canonical), settings);
}

ModuleCache::~ModuleCache() { shut_down(); }

fs::path ModuleCache::entry_path(const CacheKey& key) const {
  return directory_ / (kestrin_common::hex_encode(key) + std::string(entry_extension));
}

fs::path ModuleCache::uses_path(const CacheKey& key) const {
  return directory_ / (kestrin_common::hex_encode(key) + std::string(uses_suffix));
}

std::optional<int> ModuleCache::compression_level(const CacheKey& key) const {
  std::ifstream in(entry_path(key), std::ios::binary);
  std::array<std::uint8_t, header_size> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  const auto parsed = read_header(header, key);
  if (!parsed) return std::nullopt;
  return parsed->compression_level;
}

void ModuleCache::remove_entry(const CacheKey& key) const {
  std::error_code ignored;
  fs::remove(entry_path(key), ignored);
  fs::remove(uses_path(key), ignored);
}

struct PendingCode::Decompression final : SharedPieces::Job {
  Decompression(CodeBuffer file, EntryLayout layout, CodeBuffer alias)
      : file(std::move(file)), layout(std::move(layout)), alias(std::move(alias)), taken_over(this->layout.frames.size()) {}

  // A chunk goes straight into its place: the caller writes the payload, a helper the same pages
  // through the alias. A chunk the caller takes over goes into memory of its own, whose pages then
  // replace the payload's there: the helper still writing the old ones through the alias changes
  // nothing the engine reads.
  bool work_on_caller(std::size_t chunk) override {
    return timed([&] { return decompress_chunk(layout.frames[chunk], chunk, {payload->data(), payload->size()}); });
  }
  bool work_on_helper(std::size_t chunk) override {
    return timed([&] { return decompress_chunk(layout.frames[chunk], chunk, {alias.data(), alias.size()}); });
  }
  void adopt(std::size_t) override {}
  bool take_over(std::size_t chunk) override {
    return timed([&] {
      auto& own = taken_over[chunk];
      own = CodeBuffer::allocate(chunk_length(layout.payload_length, chunk));
      return own && decompress_frame(layout.frames[chunk], {own->data(), own->size()});
    });
  }
  bool adopt_taken_over(std::size_t chunk) override { return taken_over[chunk]->move_pages_to(*payload, chunk * chunk_bytes); }

  template <class Work>
  bool timed(Work&& work) {
    const auto begin = std::chrono::steady_clock::now();
    const bool whole = work();
    nanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
    return whole;
  }

  CodeBuffer file;
  EntryLayout layout;  // points into `file`
  CodeBuffer alias;    // the payload's pages, as the helpers write them
  // The caller's payload and its own chunks: used by the caller's work alone, while it is alive.
  CodeBuffer* payload = nullptr;
  std::vector<std::optional<CodeBuffer>> taken_over;
  std::atomic<std::int64_t> nanoseconds{0};
};

std::unique_ptr<PendingCode> ModuleCache::begin_load(const CacheKey& key, std::chrono::duration<double>* read_time) {
  const auto start = std::chrono::steady_clock::now();
  struct Timer {
    std::chrono::steady_clock::time_point start;
    std::chrono::duration<double>* out;
    ~Timer() {
      if (out) *out = std::chrono::steady_clock::now() - start;
    }
  } timer{start, read_time};
  auto file = read_entry_file(entry_path(key));
  if (!file) return nullptr;
  auto layout = read_layout(file->bytes(), key);
  if (!layout) {
    remove_entry(key);
    return nullptr;
  }
  auto payload = CodeBuffer::allocate_with_alias(static_cast<std::size_t>(layout->payload_length));
  if (!payload) return nullptr;
  const std::vector<std::uint8_t> prefix(layout->prefix.begin(), layout->prefix.end());
  std::ranges::copy(prefix, payload->buffer.data());
  auto decompression =
      std::make_shared<PendingCode::Decompression>(std::move(*file), std::move(*layout), std::move(payload->alias));
  return std::unique_ptr<PendingCode>(
      new PendingCode(*this, key, std::move(decompression), prefix, std::move(payload->buffer)));
}

std::optional<CodeBuffer> ModuleCache::load(const CacheKey& key, LoadTimes* times) {
  std::chrono::duration<double> read{};
  auto pending = begin_load(key, &read);
  const bool whole = pending && pending->finish();
  if (times) *times = LoadTimes{read, pending ? pending->decompress_time() : std::chrono::duration<double>{}};
  if (!whole) return std::nullopt;
  return std::move(pending->payload_);
}

void ModuleCache::served(const CacheKey& key) {
  // Entries in use stay young, so a clean-up deletes the ones nobody starts any more.
  std::error_code ignored;
  fs::last_write_time(entry_path(key), fs::file_time_type::clock::now(), ignored);
  static_cast<void>(worker_.offer([this, key](std::stop_token stop) { count_use(key, stop); }));
}

PendingCode::PendingCode(ModuleCache& cache, const CacheKey& key, std::shared_ptr<Decompression> decompression,
                         std::span<const std::uint8_t> prefix, CodeBuffer payload)
    : cache_(cache), key_(key), prefix_(prefix.begin(), prefix.end()), payload_(std::move(payload)),
      decompression_(std::move(decompression)) {
  decompression_->payload = &payload_;
  pieces_ = SharedPieces::create(decompression_->layout.frames.size(), decompression_);
}

PendingCode::~PendingCode() {
  if (!result_) pieces_->stop();
}

void PendingCode::start() {
  if (started_ || result_) return;
  started_ = true;
  pieces_->start_helpers(decompression_helpers);
}

bool PendingCode::finish() {
  if (result_) return *result_;
  const bool whole = pieces_->run() && std::ranges::equal(prefix_, payload_.bytes().first(prefix_.size()));
  result_ = whole;
  if (whole) {
    cache_.served(key_);
  } else {
    cache_.remove_entry(key_);
  }
  return whole;
}

std::chrono::duration<double> PendingCode::decompress_time() const {
  return std::chrono::nanoseconds(decompression_->nanoseconds.load());
}

bool ModuleCache::store(const CacheKey& key, std::vector<std::uint8_t> payload) {
  return worker_.offer([this, key, payload = std::move(payload)](std::stop_token) { write_entry(key, payload); });
}

void ModuleCache::flush() { worker_.wait_idle(); }

void ModuleCache::shut_down() { worker_.shut_down(); }

void ModuleCache::write_entry(const CacheKey& key, std::span<const std::uint8_t> payload) {
  const auto file = encode_entry(key, payload, settings_.compression_level, [] { return false; });
  if (!file || !replace_file(entry_path(key), kestrin_common::as_text(*file))) return;
  // A new entry starts with no uses.
  std::error_code ignored;
  fs::remove(uses_path(key), ignored);
  clean_up();
}

void ModuleCache::count_use(const CacheKey& key, const std::stop_token& stop) {
  const fs::path path = uses_path(key);
  const std::uint64_t uses = read_count(path) + 1;
  if (!replace_file(path, std::to_string(uses))) return;
  // Tried again after as many more uses when an attempt did not finish (the process ended first,
  // or the time ran out), rather than on every use: each attempt competes with a start.
  if (uses % std::max<std::uint64_t>(settings_.uses_before_recompression, 1) == 0) recompress(key, stop);
}

// Compresses a much-used entry again at the higher level: it costs the worker time once and
// every later start less reading. Gives up, leaving the entry as it was, when the worker shuts
// down or the time limit passes.
void ModuleCache::recompress(const CacheKey& key, const std::stop_token& stop) {
  const auto level = compression_level(key);
  if (stop.stop_requested() || !level || *level == settings_.recompression_level) return;
  const auto deadline = std::chrono::steady_clock::now() + settings_.recompression_time_limit;
  const auto give_up = [&] { return stop.stop_requested() || std::chrono::steady_clock::now() >= deadline; };
  const fs::path path = entry_path(key);
  const auto file = kestrin_common::read_file(path);
  if (!file) return;
  const auto layout = read_layout(kestrin_common::as_bytes(*file), key);
  auto payload = layout ? CodeBuffer::allocate(static_cast<std::size_t>(layout->payload_length)) : std::nullopt;
  if (!payload || !decompress_all(*layout, *payload)) return;
  const auto recompressed = encode_entry(key, payload->bytes(), settings_.recompression_level, give_up);
  if (!recompressed) return;
  static_cast<void>(replace_file(path, kestrin_common::as_text(*recompressed)));
}

void ModuleCache::clean_up(bool force) {
  const std::lock_guard lock(cleanup_mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!force && last_cleanup_ && now - *last_cleanup_ < settings_.cleanup_interval) return;
  last_cleanup_ = now;

  // An entry with its use count, if it has one; the two are counted and deleted together.
  struct Entry {
    fs::path path;
    fs::file_time_type time;
    std::uintmax_t size;
    std::uint64_t files;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::uintmax_t> use_counts;  // size by key
  const auto wall_now = fs::file_time_type::clock::now();
  std::error_code error;
  for (const auto& item : fs::directory_iterator(directory_, error)) {
    const fs::path& path = item.path();
    std::error_code failed;
    const auto size = item.file_size(failed);
    if (failed) continue;
    if (path.extension() == uses_extension) {
      use_counts.emplace(path.stem().stem().string(), size);
      continue;
    }
    if (path.extension() != entry_extension) continue;
    auto time = item.last_write_time(failed);
    if (failed) continue;
    if (time > wall_now + settings_.allowed_clock_drift_for_files_from_future) time = fs::file_time_type::min();
    entries.push_back({path, time, size, 1});
  }
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  for (Entry& entry : entries) {
    if (const auto found = use_counts.find(entry.path.stem().string()); found != use_counts.end()) {
      entry.size += found->second;
      entry.files = 2;
      use_counts.erase(found);
    }
    count += entry.files;
    total += entry.size;
  }
  // Counts whose entry is gone count for nothing.
  for (const auto& [stem, size] : use_counts) {
    std::error_code ignored;
    fs::remove(directory_ / (stem + std::string(uses_suffix)), ignored);
  }
  if (count <= settings_.file_count_soft_limit && total <= settings_.size_soft_limit) return;

  const std::uint64_t count_goal = settings_.file_count_soft_limit * settings_.file_count_limit_percent_if_deleting / 100;
  const std::uint64_t size_goal = settings_.size_soft_limit * settings_.size_limit_percent_if_deleting / 100;
  std::ranges::sort(entries, {}, &Entry::time);
  for (const Entry& entry : entries) {
    if (count <= count_goal && total <= size_goal) break;
    std::error_code ignored;
    if (fs::remove(entry.path, ignored)) {
      fs::remove(fs::path(entry.path).replace_extension().concat(uses_suffix), ignored);
      count -= entry.files;
      total -= entry.size;
    }
  }
}

}  // namespace pontrel::kessmir_backend

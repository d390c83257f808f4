/*
 * Builds the display text of a file error by switching on its kind; the stored system error is
 * read for an I/O error alone.
 */
#include "tarnel/fs.h"

namespace tarnel::fs {

std::string to_string(const Error& error) {
  switch (error.kind()) {
    case Error::Kind::IOError: return "IOError(" + error.io_error().message() + ")";
    case Error::Kind::DownloadFailed: return "DownloadFailed";
    case Error::Kind::AndroidAssetLoadingError: return "AndroidAssetLoadingError";
    case Error::Kind::IOSAssetNoSuchFile: return "IOSAssetNoSuchFile";
    case Error::Kind::IOSAssetNoData: return "IOSAssetNoData";
  }
  // Reached when the kind holds none of the enumerators.
  return "IOError";
}

}  // namespace tarnel::fs

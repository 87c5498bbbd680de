// Small text records sealed with a checksum, and the file steps that the
// commit record and the record of counted log heads share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/commit.h"
#include "store/file_ops.h"

namespace ts::record {

std::string dirOf(const std::string& path);
std::string inDir(const std::string& workDir, std::string_view name);

// Reads a whole small file of at most limit bytes, a file of this program
// that must be trusted (store/record_trust.h): 0 or the negated errno value
// (-EFBIG when larger; -EPERM when not trusted, and distrust says why).
int readSmallFile(FileOps& ops, const std::string& path, std::string& text, std::uint64_t limit = 1 << 20,
                  std::string* distrust = nullptr);

// Creates a new file (mode 0644, not there before), writes the text and
// flushes it: 0, or the negated errno value with the file removed again;
// created tells whether the file could be created at all.
int writeFlushedFile(FileOps& ops, const std::string& path, std::string_view text, bool* created = nullptr);

// Writes a small file under a temporary name, flushes it and renames it into
// place, so that its name holds either the old or the whole new text.
std::optional<std::string> replaceSmallFile(FileOps& ops, const std::string& workDir, std::string_view tempName,
                                            std::string_view name, std::string_view text);

// The records are text: words separated by blanks, a path as its length,
// ":" and its bytes, and a last line "end <checksum of all before>".
std::string pathField(const std::string& path);
std::string identityFields(const LogIdentity& id);
std::string sealed(std::string text);

// Reads the fields of a record body; ok() turns false at the first field
// that does not parse.
class Fields {
 public:
  explicit Fields(std::string_view text) : text_(text) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return text_.empty(); }
  std::string_view word();
  std::uint64_t number();
  std::string path();
  LogIdentity identity();
  void endLine();

 private:
  std::string_view text_;
  bool ok_ = true;
};

// The body of a sealed text, or nothing when the seal does not match.
std::optional<std::string_view> unseal(std::string_view text, std::string_view heading);

}  // namespace ts::record

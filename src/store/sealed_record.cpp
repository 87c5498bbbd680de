#include "store/sealed_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "store/record_trust.h"

namespace ts::record {

std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string inDir(const std::string& workDir, std::string_view name) {
  if (workDir.empty()) return std::string(name);
  return workDir + (workDir.back() == '/' ? "" : "/") + std::string(name);
}

int readSmallFile(FileOps& ops, const std::string& path, std::string& text, std::uint64_t limit,
                  std::string* distrust) {
  const int fd = trust::openRecord(ops, path, distrust);
  if (fd < 0) return fd;
  struct stat st {};
  int r = ops.fstat(fd, st);
  if (r == 0 && static_cast<std::uint64_t>(st.st_size) > limit) r = -EFBIG;
  if (r == 0) {
    text.assign(static_cast<std::size_t>(st.st_size), '\0');
    r = readAll(ops, fd, text.data(), text.size(), 0);
  }
  ops.close(fd);
  return r;
}

int writeFlushedFile(FileOps& ops, const std::string& path, std::string_view text, bool* created) {
  const int fd = ops.open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);  // trusted only when others may not write it
  if (created) *created = fd >= 0;
  if (fd < 0) return fd;
  int r = writeAll(ops, fd, text.data(), text.size());
  if (r == 0) r = ops.fsync(fd);
  const int c = ops.close(fd);
  if (r == 0) r = c;
  if (r < 0) ops.unlink(path);
  return r;
}

std::optional<std::string> replaceSmallFile(FileOps& ops, const std::string& workDir, std::string_view tempName,
                                            std::string_view name, std::string_view text) {
  const std::string temp = inDir(workDir, tempName), path = inDir(workDir, name);
  ops.unlink(temp);
  bool created = false;
  int r = writeFlushedFile(ops, temp, text, &created);
  if (!created) return "cannot create " + temp + ": " + errorText(r);
  if (r == 0) r = ops.rename(temp, path);
  if (r < 0) {
    ops.unlink(temp);
    return "cannot write " + path + ": " + errorText(r);
  }
  flushDirectory(ops, workDir.empty() ? "." : workDir);
  return std::nullopt;
}

std::string pathField(const std::string& path) { return std::to_string(path.size()) + ":" + path; }
std::string identityFields(const LogIdentity& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + (id.hasBirthTime ? "1 " : "0 ") +
         std::to_string(id.birthSeconds) + " " + std::to_string(id.birthNanoseconds);
}
std::string sealed(std::string text) {
  text += "end " + std::to_string(checksum(text)) + "\n";
  return text;
}

std::string_view Fields::word() {
  const std::size_t end = text_.find_first_of(" \n");
  if (end == std::string_view::npos || end == 0) {
    ok_ = false;
    return {};
  }
  const std::string_view w = text_.substr(0, end);
  text_.remove_prefix(end);
  if (text_[0] == ' ') text_.remove_prefix(1);
  return w;
}
std::uint64_t Fields::number() {
  const std::string_view w = word();
  std::uint64_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') ok_ = false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}
std::string Fields::path() {
  const std::size_t colon = text_.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    ok_ = false;
    return {};
  }
  std::uint64_t n = 0;
  for (char c : text_.substr(0, colon)) {
    if (c < '0' || c > '9') ok_ = false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!ok_ || n > text_.size() - colon - 1) {
    ok_ = false;
    return {};
  }
  std::string p(text_.substr(colon + 1, static_cast<std::size_t>(n)));
  text_.remove_prefix(colon + 1 + static_cast<std::size_t>(n));
  if (!text_.empty() && text_[0] == ' ') text_.remove_prefix(1);
  return p;
}
LogIdentity Fields::identity() {
  LogIdentity id;
  id.device = number();
  id.inode = number();
  id.hasBirthTime = number() != 0;
  id.birthSeconds = static_cast<std::int64_t>(number());
  id.birthNanoseconds = static_cast<std::uint32_t>(number());
  return id;
}
void Fields::endLine() {
  if (text_.empty() || text_[0] != '\n') {
    ok_ = false;
    return;
  }
  text_.remove_prefix(1);
}

std::optional<std::string_view> unseal(std::string_view text, std::string_view heading) {
  if (!text.starts_with(heading)) return std::nullopt;
  const std::size_t end = text.rfind("end ");
  if (end == std::string_view::npos || (end > 0 && text[end - 1] != '\n')) return std::nullopt;
  Fields seal(text.substr(end + 4));
  const std::uint64_t sum = seal.number();
  seal.endLine();
  if (!seal.ok() || !seal.atEnd() || sum != checksum(text.substr(0, end))) return std::nullopt;
  return text.substr(heading.size(), end - heading.size());
}

}  // namespace ts::record

#include "log/error_report.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/console_model.h"
#include "console/console_routines.h"

namespace ts {

namespace {

constexpr std::string_view kRebuildAndDisk = "      use wcrepair for rebuild and check free disk space.";
constexpr std::string_view kRebuild = "      use wcrepair for rebuild.";

void showErrorAlert(Console& console, std::string_view code, std::string_view conference) {
  console.textColor(White);
  console.textBackground(Red);
  console.write("Error ");
  console.write(code);
  console.write(" in ");
  console.write(conference);
  console.writeLine("                 ");  // 17 blanks
  beep(console);
  beep(console);
  console.pause(1000);
  beep(console);
  console.textBackground(Blue);
}

void showDuplicateAlert(Console& console, const PacketContext& packet) {
  console.textColor(White);
  console.textBackground(Red);
  console.writeLine();
  console.write("Duplicate in ");
  console.write(packet.packetName.view());
  console.writeLine(".PKT");
  console.write("from : ");
  console.writeLine(packet.fromAddress.view());
  beep(console);
  console.pause(800);
  beep(console);
  beep(console);
  console.textBackground(Blue);
}

}  // namespace

bool ErrorList::create(const std::string& path) {
  close();
  // Not truncated here: emptying a file that has blocks frees them, which
  // costs a small run more than all its lines; finish cuts the file to what
  // was written, so an earlier list leaves nothing behind.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  if (!file_) ::close(fd);
  written_ = 0;
  return file_ != nullptr;
}

void ErrorList::writeLine(std::initializer_list<std::string_view> pieces) {
  if (!file_) return;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) written_ += std::fwrite(piece.data(), 1, piece.size(), file_);
  }
  written_ += std::fwrite("\r\n", 1, 2, file_);
}

void ErrorList::finish() {
  writeLine({});
  if (file_ && std::fflush(file_) == 0) {
    [[maybe_unused]] const int cut = ::ftruncate(::fileno(file_), static_cast<off_t>(written_));
  }
  close();
}

void ErrorList::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

std::string_view adviceFor(std::string_view errorCode) {
  if (errorCode == "10200" || errorCode == "10170") return kRebuildAndDisk;
  if (errorCode == "10130") return kRebuild;
  return {};
}

void reportErrorLine(LogPassContext& pass, std::string_view errorCode, std::string_view conference) {
  if (conference != pass.lastErrorConference) {
    if (pass.options.searchErrors) {
      pass.errorList.writeLine({"Error ", errorCode, " in conf ", conference});
      const std::string_view advice = adviceFor(errorCode);
      if (!advice.empty()) pass.errorList.writeLine({advice});
    }
    if (!pass.options.quiet) showErrorAlert(pass.console, errorCode, conference);
  }
  pass.lastErrorConference.assign(conference);
}

void reportDuplicateLine(LogPassContext& pass, std::string_view countText) {
  const PacketContext& packet = pass.packet;
  if (pass.options.searchErrors) {
    const std::string_view words = countText == "1" ? " duplicate message in " : " duplicate messages in ";
    pass.errorList.writeLine({countText, words, packet.packetName.view(), ".PKT"});
    pass.errorList.writeLine({"received from : ", packet.fromAddress.view(), " for ", packet.toAddress.view(),
                              " - please inform routing sysop."});
  }
  if (!pass.options.quiet) showDuplicateAlert(pass.console, packet);
}

void writeRunHeading(LogPassContext& pass, std::string_view timeStamp) {
  if (!pass.options.searchErrors) return;
  pass.errorList.writeLine({std::string_view(
      "------------------------------------------------------------------------------")});
  pass.errorList.writeLine({"WildMail run at ", timeStamp});
}

}  // namespace ts

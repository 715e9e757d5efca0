// The real printer port device: its register traffic through a fake ppdev,
// its lifetime (release and close on every way out) and its error messages.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/ppdev/ppdev_calls.h"
#include "devices/ppdev/ppdev_error.h"
#include "devices/ppdev/ppdev_port.h"
#include "devices/unplugged_port.h"

namespace devices {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

// The expected logs spell this descriptor out as text ("claim 7", "close 7"), so a change here
// means changing those lists too.
constexpr int kFakeFd = 7;

// Shaped as the kernel's ppdev answers: open and claim give -errno as set; once
// `calls_before_vanishing` register calls have been made, the port is gone and every
// register call fails with -`vanished_errno`. Records every call as a line ("claim 7",
// "data 7 255") in a log the test owns, so the log outlives the device. Status reads give
// `statuses` in order.
class FakePpdev final : public PpdevCalls {
 public:
  // Keeps a reference, so the log must be declared before whatever owns the fake: the port's
  // destructor still appends its release and close.
  explicit FakePpdev(std::vector<std::string>& log) : log_(log) {}

  // A negative value is taken as -errno and any other as the descriptor, as the refusal cases
  // below set it.
  int open_result = kFakeFd;
  int claim_result = 0;
  int calls_before_vanishing = -1;  // -1: never
  int vanished_errno = ENODEV;
  std::deque<std::uint8_t> statuses;
  // Fixed answers: a write is only logged and does not change them, so a read after writing 255
  // still gives 0x11. The two differ so that a read of the wrong register shows.
  std::uint8_t data = 0x11;
  std::uint8_t control = 0x22;

  int Open(const std::string& path) override {
    log_.push_back("open " + path);
    return open_result;
  }
  // Logged without going through Call, so a claim does not use up one of the calls before
  // vanishing.
  int Claim(int fd) override {
    Log("claim", fd);
    return claim_result;
  }
  void Release(int fd) override { Log("release", fd); }
  void Close(int fd) override { Log("close", fd); }
  int WriteData(int fd, std::uint8_t value) override { return Call("data", fd, value); }
  int WriteControl(int fd, std::uint8_t value) override { return Call("control", fd, value); }
  // The value is filled in even when the call then fails, so a port that ignored the result would
  // hand on a believable byte and be caught.
  int ReadData(int fd, std::uint8_t& value) override {
    value = data;
    return Call("read data", fd);
  }
  int ReadControl(int fd, std::uint8_t& value) override {
    value = control;
    return Call("read control", fd);
  }
  int ReadStatus(int fd, std::uint8_t& value) override {
    // An exhausted queue reads as 0. A failing read takes its status off the queue as well.
    value = statuses.empty() ? 0 : statuses.front();
    if (!statuses.empty()) statuses.pop_front();
    return Call("status", fd);
  }
  // Goes through ReadStatus for each byte, so a block of six logs six "status 7" lines and counts
  // as six register calls. It stops at the first failure and leaves the rest of dest as it was.
  int ReadStatusBlock(int fd, std::uint8_t* dest, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      if (const int result = ReadStatus(fd, dest[i]); result != 0) return result;
    }
    return 0;
  }

 private:
  // Logs a register call and gives its result.
  int Call(const std::string& what, int fd, std::optional<int> value = std::nullopt) {
    // The value arrives as an int, so it prints as a decimal number: "data", 7 and 255 give "data
    // 7 255", while a read, which passes no value, gives just "status 7".
    log_.push_back(what + " " + std::to_string(fd) +
                   (value ? " " + std::to_string(*value) : std::string()));
    // The negative test comes first so that -1 is not counted down. From 3, three calls succeed
    // and bring the count to 0, the fourth fails, and the count stays at 0, so later calls fail
    // too.
    if (calls_before_vanishing < 0) return 0;
    if (calls_before_vanishing == 0) return -vanished_errno;
    --calls_before_vanishing;
    return 0;
  }
  void Log(const std::string& what, int fd) { log_.push_back(what + " " + std::to_string(fd)); }
  std::vector<std::string>& log_;
};

// The fixture owns the fake until Open moves it into the port, and keeps a plain pointer to it for
// fake(). After Open that pointer is good only as long as the port keeps the fake alive, so
// settings belong before the call.
class PpdevPortTest : public testing::Test {
 protected:
  // A fake whose settings the test may change before Open hands it over.
  FakePpdev& fake() { return *fake_; }
  // Good for one call per test, since it moves the fake away.
  std::unique_ptr<PortDevice> Open() {
    return OpenParport("/dev/parport0", error_, std::move(owned_));
  }

  // Must stay above owned_: members are built in order of declaration, and the fake takes a
  // reference to this log.
  std::vector<std::string> log_;
  std::string error_;

 private:
  std::unique_ptr<FakePpdev> owned_ = std::make_unique<FakePpdev>(log_);
  // Read from owned_ while that still holds the fake, so it has to be declared after it.
  FakePpdev* fake_ = owned_.get();
};

TEST_F(PpdevPortTest, RegisterAccessesReachPpdevAsTheirCallsInOrder) {
  // No two values are alike, so a swapped, dropped or repeated byte in the block shows.
  const std::vector<std::uint8_t> statuses = {0x80, 0x10, 0x30, 0x70, 0x00, 0xF0};
  fake().statuses.assign(statuses.begin(), statuses.end());
  std::vector<std::uint8_t> block(statuses.size() + 1, 0xAA);  // the last byte is a canary
  {
    // The inner scope ends the port's life before the last checks, which look at what its
    // destructor did.
    std::unique_ptr<PortDevice> port = Open();
    ASSERT_NE(port, nullptr) << error_;
    EXPECT_EQ(error_, "");
    EXPECT_EQ(port->Name(), "parport:/dev/parport0");
    // The machine time plays no part, so the times here are arbitrary and out of order.
    port->Write(pc::PortRegister::kControl, pc::kControlAtSetup, 500);
    port->Write(pc::PortRegister::kData, pc::kDataAtSetup, 0);
    port->Write(pc::PortRegister::kData, pc::PhaseDataValue(1), 1'000'000);
    EXPECT_EQ(port->Read(pc::PortRegister::kData, 3), 0x11);
    EXPECT_EQ(port->Read(pc::PortRegister::kControl, 3), 0x22);
    port->ReadBlock(pc::PortRegister::kStatus, block.data(), statuses.size(), 42);
    // The log is in decimal: 4 is kControlAtSetup, 255 is kDataAtSetup and 127 is
    // PhaseDataValue(1). It cannot tell one block call from six single status reads, as the fake
    // logs both alike.
    EXPECT_THAT(log_, ElementsAre("open /dev/parport0", "claim 7", "control 7 4", "data 7 255",
                                  "data 7 127", "read data 7", "read control 7", "status 7",
                                  "status 7", "status 7", "status 7", "status 7", "status 7"));
    // Leaves only the destructor's calls for the check after the scope.
    log_.clear();
  }
  // The order counts: the claim is given up through the descriptor, so that must still be open.
  EXPECT_THAT(log_, ElementsAre("release 7", "close 7"));
  EXPECT_THAT(std::vector<std::uint8_t>(block.begin(), block.end() - 1),
              ElementsAreArray(statuses));
  EXPECT_EQ(block.back(), 0xAA);
}

TEST_F(PpdevPortTest, BlockReadOfAnotherRegisterReadsThatRegister) {
  std::unique_ptr<PortDevice> port = Open();
  ASSERT_NE(port, nullptr) << error_;
  std::vector<std::uint8_t> block(3);
  // Only the status register has a block call in PpdevCalls as faked here, so three control bytes
  // take three single reads. Reading status by mistake would give zeros and log "status 7".
  port->ReadBlock(pc::PortRegister::kControl, block.data(), block.size(), 0);
  EXPECT_THAT(block, ElementsAre(0x22, 0x22, 0x22));
  EXPECT_THAT(log_, ElementsAre("open /dev/parport0", "claim 7", "read control 7", "read control 7",
                                "read control 7"));
}

TEST(PpdevPortRefused, ClosesWhatItOpenedAndSaysWhy) {
  const std::string path = "/dev/parport0";
  struct Case {
    // 0 means that step succeeds. A failed open leaves nothing to close, and a failed claim is
    // followed by a close but no release, as the port was not held.
    int open_errno, claim_errno;
    std::vector<std::string> calls;
    std::string error;
  };
  // The expected errors come from the message functions themselves, so this checks which one is
  // used and with what arguments; the wording is checked in ParportMessages.
  const std::vector<Case> cases = {
      {ENOENT, 0, {"open " + path}, ParportOpenError(path, ENOENT, "")},
      {EACCES, 0, {"open " + path}, ParportOpenError(path, EACCES, OwningGroup(path))},
      // The printer driver holds the port.
      {0, EBUSY, {"open " + path, "claim 7", "close 7"}, ParportClaimError(path, EBUSY)},
      // Another device is on it, or none is there.
      {0, ENXIO, {"open " + path, "claim 7", "close 7"}, ParportClaimError(path, ENXIO)},
  };
  for (const Case& c : cases) {
    // Just one of the two is nonzero in each case, so the sum is that errno.
    SCOPED_TRACE(std::strerror(c.open_errno + c.claim_errno));
    std::vector<std::string> log;
    auto fake = std::make_unique<FakePpdev>(log);
    // Without the test, a case with no open error would set the result to 0, a valid descriptor,
    // and the log would read "claim 0".
    if (c.open_errno != 0) fake->open_result = -c.open_errno;
    fake->claim_result = -c.claim_errno;
    std::string error;
    EXPECT_EQ(OpenParport(path, error, std::move(fake)), nullptr);
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(error, c.error);
  }
}

TEST(PpdevPortVanishing, ReadsAsNothingPluggedInAndSaysSoOnce) {
  for (const int gone : {ENODEV, ENXIO, EIO}) {
    SCOPED_TRACE(std::strerror(gone));
    std::vector<std::string> log;
    auto fake = std::make_unique<FakePpdev>(log);
    fake->statuses = {0x80, 0x80, 0x10};
    // The count runs 3, 2, 1, 0 over those calls, so the block read below fails on its first byte.
    fake->calls_before_vanishing = 3;  // the set-up's two writes and one status read
    fake->vanished_errno = gone;
    std::vector<std::string> faults;
    std::string error;
    {
      std::unique_ptr<PortDevice> port =
          OpenParport("/dev/parport0", error, std::move(fake),
                      [&](const std::string& line) { faults.push_back(line); });
      ASSERT_NE(port, nullptr) << error;
      port->Write(pc::PortRegister::kControl, pc::kControlAtSetup, 0);
      port->Write(pc::PortRegister::kData, pc::kDataAtSetup, 0);
      EXPECT_EQ(port->Read(pc::PortRegister::kStatus, 0), 0x80);
      EXPECT_TRUE(faults.empty());
      // The fake puts 0x80 in the first byte and stops, leaving three at 0xAA. The check passes
      // only if the port itself overwrites all four.
      std::vector<std::uint8_t> block(4, 0xAA);
      port->ReadBlock(pc::PortRegister::kStatus, block.data(), block.size(), 0);  // fails
      EXPECT_THAT(block, Each(kFloatingStatus));
      EXPECT_THAT(faults, ElementsAre(ParportLostError("/dev/parport0", gone)));
      // From then on the port is left alone.
      const std::size_t calls = log.size();
      // A read, a write and a block read are each tried on the lost port; none may add to the log
      // or report a second fault.
      EXPECT_EQ(port->Read(pc::PortRegister::kStatus, 0), kFloatingStatus);
      port->Write(pc::PortRegister::kData, pc::kDataIdle, 0);
      port->ReadBlock(pc::PortRegister::kStatus, block.data(), block.size(), 0);
      EXPECT_THAT(block, Each(kFloatingStatus));
      EXPECT_EQ(log.size(), calls);
      EXPECT_EQ(faults.size(), 1u);
      log.clear();
    }
    // Losing the port does not excuse the clean-up: the descriptor is still released and closed.
    EXPECT_THAT(log, ElementsAre("release 7", "close 7"));
  }
}

// --- messages ---

struct MessageCase {
  std::string name;
  std::string message;
  std::vector<std::string> says;  // parts the message must hold
};

// Checks fragments, not whole texts, so wording around them may change. System error texts come
// from strerror, which keeps the cases independent of the C library's phrasing.
TEST(ParportMessages, SayWhatIsWrongAndWhatToDo) {
  const std::string path = "/dev/parport1";
  const std::vector<MessageCase> cases = {
      {"open denied, group known",
       ParportOpenError(path, EACCES, "lp"),
       {"permission denied", "join group lp", "usermod -aG lp", "log out and in again"}},
      {"open not permitted, group known",
       ParportOpenError(path, EPERM, "plugdev"),
       {"permission denied", "join group plugdev", "log out and in again"}},
      {"open denied, group unknown",
       ParportOpenError(path, EACCES, ""),
       {"permission denied", "the group that owns it", "log out and in again"}},
      {"open of a missing node",
       ParportOpenError(path, ENOENT, ""),
       {"no such device", "modprobe ppdev", "check the path"}},
      {"open of a node without a driver",
       ParportOpenError(path, ENXIO, ""),
       {"no parallel port", "modprobe ppdev"}},
      {"open of a directory", ParportOpenError(path, EISDIR, ""), {"not a parallel port"}},
      {"open fails otherwise", ParportOpenError(path, EIO, ""), {std::strerror(EIO)}},
      {"claim on something else (ENOTTY)",
       ParportClaimError(path, ENOTTY),
       {"not a parallel port"}},
      {"claim on something else (EINVAL)",
       ParportClaimError(path, EINVAL),
       {"not a parallel port"}},
      {"claim of a port in use", ParportClaimError(path, ENXIO), {"busy", "modprobe -r lp"}},
      {"claim of a port the printer driver has",
       ParportClaimError(path, EBUSY),
       {"in use by the printer driver `lp`", "sudo modprobe -r lp"}},
      {"claim fails otherwise", ParportClaimError(path, EIO), {std::strerror(EIO)}},
      {"port gone (ENODEV)",
       ParportLostError(path, ENODEV),
       {"went away during the run", std::strerror(ENODEV), "unplugged",
        "USB-to-parallel adapter is not a printer port"}},
      {"port gone (ENXIO)", ParportLostError(path, ENXIO), {"went away", std::strerror(ENXIO)}},
      {"port gone (EIO)", ParportLostError(path, EIO), {"went away", std::strerror(EIO)}},
      {"register call fails otherwise",
       ParportLostError(path, EFAULT),
       {"reading the port failed", std::strerror(EFAULT)}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(c.message, testing::StartsWith("parport:" + path + ": "));
    // A message is meant to be a single line.
    EXPECT_THAT(c.message, Not(HasSubstr("\n")));
    for (const std::string& part : c.says) EXPECT_THAT(c.message, HasSubstr(part));
  }
}

// --- the system's ppdev, on nodes that are not ports ---

class TempFile {
 public:
  // The name holds only the process id, so keep one TempFile alive at a time: a second would
  // overwrite the first's file.
  explicit TempFile(mode_t mode)
      : path_(std::filesystem::path(testing::TempDir()) /
              ("ppdev_test_" + std::to_string(getpid()))) {
    std::ofstream(path_) << "not a port";
    // The mode is set last, after the stream has closed, so that even mode 000 does not hinder
    // writing the content.
    std::filesystem::permissions(path_, static_cast<std::filesystem::perms>(mode));
  }
  // Removal depends on rights to the directory, not the file, so it works for mode 000 too.
  ~TempFile() { std::filesystem::remove(path_); }
  // A copy would delete the file while the other still refers to it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Falls back to the number for a group id with no entry in the group database, which is what
// OwningGroup is expected to give as well.
std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

TEST(OpenParport, GivesAClearMessageForWhatIsNotAPort) {
  // Starts with old text so that a call that fails without setting the error is noticed.
  std::string error = "stale";
  EXPECT_EQ(OpenParport("/nonexistent/parport9", error), nullptr);
  EXPECT_EQ(error, ParportOpenError("/nonexistent/parport9", ENOENT, ""));

  EXPECT_EQ(OpenParport("/dev/null", error), nullptr);
  EXPECT_EQ(error, ParportClaimError("/dev/null", ENOTTY));

  const std::string directory = testing::TempDir();
  EXPECT_EQ(OpenParport(directory, error), nullptr);
  EXPECT_THAT(error, HasSubstr("not a parallel port"));

  // A file of mode 000 is no port, whoever asks: it is not even opened.
  const TempFile locked(0);
  EXPECT_EQ(OpenParport(locked.path(), error), nullptr);
  EXPECT_EQ(error, ParportClaimError(locked.path(), ENOTTY));
}

// Opening a node read-write can act on its device (a watchdog, a serial line's DTR, a
// terminal taken as the controlling one): only a character device of ppdev's major is
// opened. Each case is watched with inotify for an open of any kind.
TEST(OpenParport, OpensNothingButAPpdevNode) {
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;  // false: not here
  };
  const Case cases[] = {
      {"RegularFile", [](const auto& at) { return bool(std::ofstream(at) << "x"); }},
      {"Fifo", [](const auto& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
      // /dev/null's numbers and /dev/ttyS0's: a device of the test's own (root).
      {"NullDevice",
       [](const auto& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {"SerialLine",
       [](const auto& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(4, 64)) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("ppdev_open_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path node = dir / "node";
    // Making a device node takes privilege, so a refusal skips the case and goes on to the next.
    if (!c.make(node)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made here (needs root)\n";
      std::filesystem::remove_all(dir);
      continue;
    }
    // Non-blocking, because no event is the outcome hoped for and a blocking read would then hang
    // the test.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to start after the node is made, since writing the regular file opens it, and
    // before OpenParport, or its open would be missed.
    ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
    std::string error;
    EXPECT_EQ(OpenParport(node.string(), error), nullptr);
    EXPECT_THAT(error, HasSubstr("not a parallel port device"));
    char events[4096];
    // With nothing queued the read returns -1; an open of the node would have left an event and
    // made it positive.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "opened";
    ::close(watch);
    // The next case uses the same directory and node name, and mkfifo or mknod would fail on a
    // node left behind.
    std::filesystem::remove_all(dir);
  }
}

TEST(OwningGroup, NamesTheGroupOfTheFile) {
  const TempFile file(0600);
  struct stat info {};
  ASSERT_EQ(stat(file.path().c_str(), &info), 0);
  // The group is taken from the file itself, since a new file's group can come from its directory
  // and not from the process.
  EXPECT_EQ(OwningGroup(file.path()), GroupName(info.st_gid));
  // A path that cannot be examined gives an empty name, the same value ParportOpenError takes for
  // an unknown group.
  EXPECT_EQ(OwningGroup("/nonexistent/parport9"), "");
}

}  // namespace
}  // namespace devices

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/backends/hidraw.h"
#include "device/discovery.h"
#include "device/link.h"

namespace zelkor {
namespace {
namespace fs = std::filesystem;

// From a uevent's HID_ID line, or from the name the kernel gives the HID
// device (bus:vendor:product.instance).
TEST(HidIds, ParsedFromUeventOrDeviceName) {
    using Parser = std::optional<HidIds> (*)(const std::string&);
    const Parser uevent = ParseHidUevent, name = ParseHidDeviceName;
    struct Case {
        Parser parse;
        const char* text;
        bool ok;
        unsigned bus, vendor, product;
    } cases[] = {
        {uevent, "DRIVER=hid-generic\nHID_ID=0003:000004D8:0000FB31\nHID_NAME=x\n", true, 3, 0x04D8, 0xFB31},
        {uevent, "HID_ID=0006:000004d8:0000fb31", true, 6, 0x04D8, 0xFB31},
        {uevent, "HID_ID=0003:000004D8\n", false, 0, 0, 0},
        {uevent, "HID_ID=0003:0001FFFF:00000001\n", false, 0, 0, 0},
        {uevent, "HID_ID=0003:00zz04D8:0000FB31\n", false, 0, 0, 0},
        {uevent, "HID_ID=::\n", false, 0, 0, 0},
        {uevent, "HID_NAME=no id\n", false, 0, 0, 0},
        {uevent, "", false, 0, 0, 0},
        {name, "0003:04D8:FB31.0001", true, 3, 0x04D8, 0xFB31},
        {name, "0006:045e:0001.00A2", true, 6, 0x045E, 0x0001},
        {name, "0003:04D8:FB31", false, 0, 0, 0},
        {name, "0003:04D8:FB3.10001", false, 0, 0, 0},
        {name, "0003-04D8-FB31.0001", false, 0, 0, 0},
        {name, "0003:04D8:FBzz.0001", false, 0, 0, 0},
        {name, "hidraw0", false, 0, 0, 0},
        {name, "", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto ids = c.parse(c.text);
        ASSERT_EQ(ids.has_value(), c.ok) << c.text;
        if (!ids) continue;
        EXPECT_EQ(ids->bus, c.bus);
        EXPECT_EQ(ids->vendor, c.vendor);
        EXPECT_EQ(ids->product, c.product);
    }
}

// A sysfs tree as the kernel lays it out: class entries that link to the
// node under its HID device, for a USB receiver with a bcdDevice and a uhid
// device with no USB parent. Besides them, entries the backend must read
// the long way: a plain directory whose device link has a uevent, a HID
// device with a name of another shape, and a device with no uevent at all.
class HidrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zelkor-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path usb = root / "devices/pci0000:00/usb1/1-1";
        Write(usb / "bcdDevice", "0213\n");
        Write(usb / "serial", "ZK 0001\n");
        Node("hidraw10", usb / "1-1:1.0/0003:04D8:FB31.0001");
        Node("hidraw2", root / "devices/virtual/misc/uhid/0006:045E:0001.0002");
        const fs::path other = root / "devices/pci0000:00/usb2/2-1";
        Write(other / "bcdDevice", "0100\n");
        Write(other / "2-1:1.0/odd-name/uevent", "HID_ID=0003:00001234:00005678\n");
        Node("hidraw4", other / "2-1:1.0/odd-name");
        const fs::path plain = root / "devices/pci0000:00/usb3/3-1/3-1:1.0/0003:04D8:FB31.0003";
        Write(plain.parent_path().parent_path() / "bcdDevice", "0214\n");
        Write(plain / "uevent", "HID_ID=0003:000004D8:0000FB31\n");
        fs::create_directories(root / "class/hidraw/hidraw3");
        fs::create_directory_symlink(plain, root / "class/hidraw/hidraw3/device");
        fs::create_directories(root / "devices/virtual/broken");
        fs::create_directories(root / "class/hidraw/hidraw0");
        fs::create_directory_symlink(root / "devices/virtual/broken", root / "class/hidraw/hidraw0/device");
    }
    void TearDown() override { fs::remove_all(root); }
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The node's directory under its HID device, and the class entry's
    // relative link to it.
    void Node(const std::string& name, const fs::path& hidDevice) {
        const fs::path node = hidDevice / "hidraw" / name;
        fs::create_directories(node);
        fs::create_directory_symlink("../..", node / "device");
        fs::create_directories(root / "class/hidraw");
        fs::create_directory_symlink(fs::path("../..") / fs::relative(node, root), root / "class/hidraw" / name);
    }
    fs::path root;
};

TEST_F(HidrawFixture, ListsNodesInNumericOrderWithWindowsStyleHardwareIdsLocationAndSerial) {
    HidrawBackend backend(root.string(), "/dev");
    const auto devices = backend.Enumerate();
    using Ids = std::vector<std::wstring>;
    const struct {
        const char* path;
        Ids ids;
        const char* location;
        const char* serial;
    } expected[] = {
        {"/dev/hidraw0", {}, "", ""},
        {"/dev/hidraw2", {L"HID\\VID_045E&PID_0001"}, "", ""},
        {"/dev/hidraw3", {L"HID\\VID_04D8&PID_FB31&REV_0214", L"HID\\VID_04D8&PID_FB31"}, "3-1", ""},
        {"/dev/hidraw4", {L"HID\\VID_1234&PID_5678&REV_0100", L"HID\\VID_1234&PID_5678"}, "2-1", ""},
        {"/dev/hidraw10", {L"HID\\VID_04D8&PID_FB31&REV_0213", L"HID\\VID_04D8&PID_FB31"}, "1-1", "ZK 0001"},
    };
    ASSERT_EQ(devices.size(), std::size(expected));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].path, expected[i].path);
        EXPECT_EQ(devices[i].hardwareIds, expected[i].ids) << expected[i].path;
        EXPECT_EQ(devices[i].location, expected[i].location) << expected[i].path;
        EXPECT_EQ(devices[i].serial, expected[i].serial) << expected[i].path;
    }
}

TEST_F(HidrawFixture, AReceiverBackOnTheSameNodeShowsItsOwnRevision) {
    HidrawBackend backend(root.string(), "/dev");
    ASSERT_EQ(backend.Enumerate().back().hardwareIds.front(), L"HID\\VID_04D8&PID_FB31&REV_0213");
    // Back on another port with new firmware: the kernel names its HID device anew.
    fs::remove(root / "class/hidraw/hidraw10");
    const fs::path usb = root / "devices/pci0000:00/usb1/1-2";
    Write(usb / "bcdDevice", "0300\n");
    Node("hidraw10", usb / "1-2:1.0/0003:04D8:FB31.0009");
    const auto devices = backend.Enumerate();
    EXPECT_EQ(devices.back().path, "/dev/hidraw10");
    EXPECT_EQ(devices.back().hardwareIds.front(), L"HID\\VID_04D8&PID_FB31&REV_0300");
}

// The USB location is the bus and the ports to the device, as the kernel
// names the device and its interfaces; anything else has none.
TEST(UsbLocation, IsTheUsbDeviceAboveTheInterface) {
    struct Case {
        const char* path;
        const char* location;
    } cases[] = {
        {"../../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/0003:04D8:FB31.0001", "1-1"},
        {"/sys/devices/platform/dummy_hcd.1/usb2/2-1/2-1:1.0/0003:04D8:FB31.0004", "2-1"},
        {"../../devices/pci0000:00/usb3/3-1/3-1.4/3-1.4.2/3-1.4.2:1.0/0003:04D8:FB31.0002", "3-1.4.2"},
        {"../../devices/virtual/misc/uhid/0003:04D8:FB31.0005", ""},
        {"../../devices/pci0000:00/usb1/1-1/1-2:1.0/0003:04D8:FB31.0001", ""},  // not its own device
        {"../../devices/pci0000:00/bluetooth/hci0/hci0:256/0005:04D8:FB31.0006", ""},
        {"1-1:1.0/0003:04D8:FB31.0001", ""},
        {"usb1/1-/1-:1.0/x", ""},
        {"usb1/1-1./1-1.:1.0/x", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UsbLocation(c.path), c.location) << c.path;
}

// A transaction looks for its receiver by its USB location afresh: it finds
// it at whatever node it has after a replug into the same socket, and never
// takes another receiver for it, even one listed first.
TEST_F(HidrawFixture, AReceiverNamedByItsLocationIsFoundAtItsNewNodeAndNoOtherIsTaken) {
    const fs::path dev = root / "dev";
    fs::create_directories(dev);
    for (const char* node : {"hidraw3", "hidraw10", "hidraw11", "hidraw12"}) std::ofstream(dev / node) << "";
    HidrawBackend backend(root.string(), dev.string());
    DeviceLink link(backend);
    const auto open = [&](const std::string& selector) {
        link.SetSelector(selector);
        HidHandle w = kInvalidHandle, r = kInvalidHandle;
        const int found = HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r);
        const std::string opened = found == 1 ? fs::read_symlink("/proc/self/fd/" + std::to_string(w)).string()
                                              : std::string("not found");
        HIDClose(link, w, r);
        return opened;
    };
    const std::string d = dev.string();
    EXPECT_EQ(open(""), d + "/hidraw3") << "the first receiver listed";
    EXPECT_EQ(open("1-1"), d + "/hidraw10");
    EXPECT_EQ(open("ZK 0001"), d + "/hidraw10");
    EXPECT_EQ(open(d + "/hidraw10"), d + "/hidraw10");
    EXPECT_EQ(open("3-1"), d + "/hidraw3");

    // Unplugged, and another receiver plugged in elsewhere.
    fs::remove(root / "class/hidraw/hidraw10");
    Node("hidraw11", root / "devices/pci0000:00/usb1/1-2/1-2:1.0/0003:04D8:FB31.0007");
    Write(root / "devices/pci0000:00/usb1/1-2/bcdDevice", "0213\n");
    EXPECT_EQ(open("1-1"), "not found");
    EXPECT_EQ(link.OpenFailureMessage(),
              "no receiver matches --device 1-1 (a node, USB location or serial number)\n"
              "found: " + d + "/hidraw3 3-1 -\n"
              "found: " + d + "/hidraw11 1-2 -\n");
    // Back into its socket, at another node.
    Node("hidraw12", root / "devices/pci0000:00/usb1/1-1/1-1:1.0/0003:04D8:FB31.0008");
    EXPECT_EQ(open("1-1"), d + "/hidraw12");
    EXPECT_EQ(open("ZK 0001"), d + "/hidraw12");
    EXPECT_EQ(link.OpenFailureMessage(), "");
}

// The kernel removes the class directory with the hidraw module and makes
// it anew when the module comes back.
TEST_F(HidrawFixture, AClassDirectoryMadeAnewIsListed) {
    HidrawBackend backend(root.string(), "/dev");
    ASSERT_EQ(backend.Enumerate().size(), 5u);
    fs::remove_all(root / "class/hidraw");
    EXPECT_TRUE(backend.Enumerate().empty());
    Node("hidraw7", root / "devices/pci0000:00/usb1/1-1/1-1:1.0/0003:04D8:FB31.000A");
    const auto devices = backend.Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, "/dev/hidraw7");
    EXPECT_EQ(devices[0].hardwareIds.front(), L"HID\\VID_04D8&PID_FB31&REV_0213");
}

TEST(HidrawBackendTest, NoHidrawClassMeansNoDevices) {
    HidrawBackend backend("/nonexistent-sysfs", "/dev");
    EXPECT_TRUE(backend.Enumerate().empty());
    EXPECT_EQ(backend.OpenWrite("/nonexistent-dev/hidraw0"), kInvalidHandle);
    EXPECT_EQ(backend.OpenRead("/nonexistent-dev/hidraw0"), kInvalidHandle);
}

// A socket pair stands in for a hidraw node: it keeps message boundaries,
// and the peer plays the kernel's side.
TEST(HidrawBackendTest, ReadsPutTheReportIdInFrontAndTimeOutOrFailCleanly) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    ::signal(SIGPIPE, SIG_IGN);  // a socket, unlike hidraw, raises it
    HidrawBackend backend;
    std::uint8_t report[REPORT_SIZE];

    EXPECT_EQ(backend.Read(pair[0], report, 50), HidIo::Timeout);

    std::uint8_t reply[64] = {0x9d, 0x01, 0x25};
    ASSERT_EQ(::write(pair[1], reply, 64), 64);
    ASSERT_EQ(backend.Read(pair[0], report, 1000), HidIo::Ok);
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(report[2], 1);
    EXPECT_EQ(report[3], 0x25);

    std::uint8_t out[REPORT_SIZE] = {0, 0x66};
    EXPECT_TRUE(backend.Write(pair[0], out, 1000));
    std::uint8_t seen[128];
    EXPECT_EQ(::read(pair[1], seen, sizeof seen), 65);

    ::close(pair[1]);  // the device goes away
    EXPECT_EQ(backend.Read(pair[0], report, 1000), HidIo::Failed);
    EXPECT_FALSE(backend.Write(pair[0], out, 1000));
    backend.Close(pair[0]);
}

}  // namespace
}  // namespace zelkor

namespace zelkor {
namespace {

// Two nodes that are plain files: the backend keeps one descriptor on the
// node last opened, follows the receiver to another node, and the lock on a
// node is seen by another process.
class HidrawNodes : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelkor-nodes-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* node : {"hidraw0", "hidraw1"}) std::ofstream(dir / node) << "";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Node(const char* name) const { return (dir / name).string(); }
    static std::size_t OpenDescriptors() {
        std::size_t count = 0;
        for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++count;
        return count;
    }
    fs::path dir;
};

TEST_F(HidrawNodes, AnOpenRefusedForAnotherReasonIsReportedWithIt) {
    fs::create_directory(dir / "hidraw2");  // EISDIR when opened for writing
    HidrawBackend backend;
    EXPECT_EQ(backend.OpenWrite(Node("hidraw2")), kInvalidHandle);
    const HidOpenError error = backend.LastOpenError();
    EXPECT_EQ(error.reason, std::strerror(EISDIR));
    EXPECT_EQ(error.advice, "") << "the udev rule only helps with permissions";
}

// The permission hint names the rule the user really has: the one udev
// reads, else the source tree's when run from a build folder, else the
// package's.
TEST(AccessAdvice, NamesTheRuleThatIsInstalledOrTheOneToInstall) {
    const fs::path root = fs::temp_directory_path() / ("zelkor-advice-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string etc = (root / "etc").string(), usr = (root / "usr").string();
    const std::string tree = (root / "src").string(), build = (root / "src/build").string();
    for (const std::string& dir : {etc, usr, tree + "/packaging", build}) fs::create_directories(dir);
    std::ofstream(build + "/CMakeCache.txt") << "# This is the CMakeCache file.\n"
                                             << "zelkor_BINARY_DIR:STATIC=" << build << "\n"
                                             << "zelkor_SOURCE_DIR:STATIC=" << tree << "\n";
    EXPECT_EQ(SourceTreeOfBuild(build), tree);
    EXPECT_EQ(SourceTreeOfBuild(usr), "") << "no build folder";

    const std::string source = tree + "/packaging/70-zelkor.rules";
    struct Case {
        const char* name;
        std::vector<std::string> rules;  // files made
        std::string sourceTree;
        std::string start;
    } cases[] = {
        {"installed by the package", {usr + "/70-zelkor.rules"}, tree,
         "the udev rule " + usr + "/70-zelkor.rules lets the user at the seat and the group zelkor open it"},
        {"the administrator's copy first", {etc + "/70-zelkor.rules", usr + "/70-zelkor.rules"}, "",
         "the udev rule " + etc + "/70-zelkor.rules lets"},
        {"only another rule installed, run from a build", {usr + "/60-other.rules", source}, tree,
         "to grant access, install the udev rule " + source + ": sudo cp " + source + " /etc/udev/rules.d/ && "},
        {"nothing to name", {}, "", "to grant access, install the zelkor package, whose udev rule 70-zelkor.rules"},
        {"a build folder whose tree has no rule", {}, tree, "to grant access, install the zelkor package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& file : c.rules) std::ofstream(file) << "# rule\n";
        const std::string advice = AccessAdvice({etc, usr}, c.sourceTree);
        EXPECT_EQ(advice.substr(0, c.start.size()), c.start) << advice;
        EXPECT_EQ(advice.find('\n'), std::string::npos) << "one line";
        for (const std::string& file : c.rules) fs::remove(file);
    }
    fs::remove_all(root);
}

TEST_F(HidrawNodes, TheLockIsSharedWithOtherProcessesAndItsWaitIsBounded) {
    struct Case {
        const char* name;
        int heldMs;  // by the other process
        int timeoutMs;
        bool locked;
    } cases[] = {
        {"given back within the bound", 200, 2000, true},
        {"kept past the bound", 3000, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(Node("hidraw0").c_str(), O_WRONLY);
            ::flock(fd, LOCK_EX);
            (void)!::write(ready[1], "x", 1);
            ::usleep(static_cast<useconds_t>(c.heldMs) * 1000);
            ::_exit(0);
        }
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        HidrawBackend backend;
        const HidHandle w = backend.OpenWrite(Node("hidraw0"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(backend.Lock(w, c.timeoutMs) == HidLock::Had, c.locked);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(c.timeoutMs + 1000));
        if (!c.locked) {
            EXPECT_GE(took, std::chrono::milliseconds(c.timeoutMs));
        }
        backend.Close(w);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }
}

}  // namespace
}  // namespace zelkor

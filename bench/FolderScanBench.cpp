#include "BenchRig.h"

#include "app/IRFolderScan.h"
#include "app/V3IRLoaderDlg.h"
#include "support/IRFileGenerator.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
std::unique_ptr<ScanFolder> scanFolder;

/** The smallest useful walk over the same folder: readdir, then open, read six bytes
    and close each "*.syx" file, keeping the names of those whose byte 5 is 0x7A.
    No sorting, no JUCE, no per-file stat. */
std::vector<std::string> minimalWalk (const std::string& path)
{
    std::vector<std::string> names;
    auto* dir = ::opendir (path.c_str());

    if (dir == nullptr)
        return names;

    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);

        if (name.size() < 4 || name.compare (name.size() - 4, 4, ".syx") != 0)
            continue;

        const auto fd = ::openat (::dirfd (dir), entry->d_name, O_RDONLY);

        if (fd < 0)
            continue;

        unsigned char head[6] = {};
        const auto got = ::read (fd, head, sizeof (head));
        ::close (fd);

        if (got == (ssize_t) sizeof (head) && head[5] == 0x7A)
            names.push_back (name);
    }

    ::closedir (dir);
    return names;
}

/** The "(N files)" text that the page shows after a scan, or an empty string. */
juce::String findCountText (juce::Component& page)
{
    for (auto* child : page.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getText().endsWith (" files)"))
                return label->getText();

    return {};
}
} // namespace

ScanFolder::ScanFolder (int count)
    : fileCount (count)
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("vornex-bench-scan-" + juce::Uuid().toString());
    folder.createDirectory();

    // The head of an IR file (start, one data message, end), and a file whose first
    // message is a command, which the byte test turns away.
    const auto irBytes = irfile::goodFile (irfile::makeWords (256, 7));
    auto otherBytes = irfile::frame (0x10, 0x01, std::vector<juce::uint8> (16, 0));
    otherBytes.append (irBytes.getData(), irBytes.getSize());
    bytesPerFile = irBytes.getSize();

    for (int i = 0; i < count; ++i)
    {
        const bool isIR = i % 20 != 19;
        const auto& bytes = isIR ? irBytes : otherBytes;
        folder.getChildFile ("Cab " + juce::String (i).paddedLeft ('0', 5) + ".syx").replaceWithData (bytes.getData(), bytes.getSize());

        if (isIR)
            ++irFileCount;
    }
}

ScanFolder::~ScanFolder()
{
    folder.deleteRecursively();
}

ScanFolder& getScanFolder()
{
    if (scanFolder == nullptr)
        scanFolder = std::make_unique<ScanFolder> (scanFileCount);

    return *scanFolder;
}

void removeScanFolder()
{
    scanFolder.reset();
}

/** The IR loader page's folder scan: lists the folder, stores it in the settings and
    fills the list box and the labels, as Browse, Refresh and a drop do. */
static void BM_ScanDirectory (benchmark::State& state)
{
    auto& scan = getScanFolder();
    const auto path = scan.folder.getFullPathName();
    V3IRLoaderDlg page (nullptr);
    page.scanDirectory (path); // the first pass pays for the settings file and the list rows

    for (auto _ : state)
        page.scanDirectory (path);

    const auto expected = "(" + juce::String (scan.irFileCount) + " files)";

    if (findCountText (page) != expected)
        state.SkipWithError (("the page shows " + findCountText (page) + ", not " + expected).toRawUTF8());

    state.counters["files"] = (double) scan.fileCount;
}

/** The scan function alone, without the page's widgets and settings. */
static void BM_ListIRFiles (benchmark::State& state)
{
    auto& scan = getScanFolder();
    const auto path = scan.folder.getFullPathName();
    int listed = 0;

    for (auto _ : state)
    {
        const auto names = listIRFiles (path);
        listed = names.size();
        benchmark::DoNotOptimize (names.begin());
    }

    if (listed != scan.irFileCount)
        state.SkipWithError ("listIRFiles listed the wrong number of files");

    state.counters["files"] = (double) scan.fileCount;
}

/** The yardstick: the minimal walk over the same folder. */
static void BM_MinimalDirectoryWalk (benchmark::State& state)
{
    auto& scan = getScanFolder();
    const auto path = scan.folder.getFullPathName().toStdString();
    size_t listed = 0;

    for (auto _ : state)
    {
        const auto names = minimalWalk (path);
        listed = names.size();
        benchmark::DoNotOptimize (names.data());
    }

    if (listed != (size_t) scan.irFileCount)
        state.SkipWithError ("the walk listed the wrong number of files");

    state.counters["files"] = (double) scan.fileCount;
    state.counters["file_bytes"] = (double) scan.bytesPerFile;
}

BENCHMARK (BM_ScanDirectory)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (BM_ListIRFiles)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (BM_MinimalDirectoryWalk)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);

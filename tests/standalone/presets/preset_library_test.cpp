// ctest-labels: unit asan posix
#include "kovra-standalone/src/presets/preset_library.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "kovra-standalone/src/presets/preset_names.hpp"
#include "tests/support/file_access.hpp"
#include "tests/support/preset_files.hpp"
#include "tests/support/temp_folder.hpp"

namespace kovra::standalone {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::read_bytes;
using test::recorder_state;
using test::write_bytes;
using test::write_preset;

// Distinct 36-character identifiers, so tests can tell presets apart by uuid and check that
// generated ones have the same length.
constexpr const char* kUuidA = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kUuidB = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr const char* kUuidC = "cccccccc-0000-4000-8000-000000000003";

// Each test gets a fresh temporary folder holding "user" and "factory". Vendor and plugin name
// make up the preset address that find_preset and uri checks compare against. Presets of another
// plugin are left out of listings.
class PresetLibraryTest : public ::testing::Test {
 protected:
  PresetLibraryTest() {
    library_.vendor = "Quorvane-Music";
    library_.plugin_name = "Quorvane-Recorder";
    library_.plugin_identity = quorvane::kPluginIdentity;
    library_.user_dir = user();
    library_.factory_dir = factory();
  }

  fs::path user() const { return temp_ / "user"; }
  fs::path factory() const { return temp_ / "factory"; }

  // Flattens each entry to "kind|category|name", with "-" for no category, so a whole listing,
  // including its order, compares in one expectation.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const PresetEntry& e : enumerate_presets(library_)) {
      out.push_back(std::string(preset_kind_text(e.kind)) + "|" + e.category.value_or("-") + "|" +
                    e.name);
    }
    return out;
  }

  quorvane::testing::TempFolder temp_;
  PresetLibrary library_;
};

// Lowers the largest file this process may write, so that every write of a preset fails
// half-way; a test process runs alone, and the limit goes back up afterwards.
class FileSizeLimit {
 public:
  // With SIGXFSZ ignored, a write past the limit fails with an error ("File too large") instead of
  // ending the process. Only the soft limit is lowered, so the destructor can raise it back to the
  // saved value.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Entries are ordered factory, then user, then pack. Within a kind, entries with no category come
// first, then by category, then by name. A file's category is the folder it sits in, unless it
// sits directly in the root. Files under user/packs are packs, and a category from the header also
// sets the sort position ("Keys" after "Bass").
TEST_F(PresetLibraryTest, ListsByKindThenCategoryThenNameAndNamesCategoriesByFolder) {
  write_preset(factory() / "z.kovrapreset", "", "Zeta");
  write_preset(factory() / "Leads" / "a.kovrapreset", "", "Alpha");
  write_preset(user() / "Warm.kovrapreset", kUuidA, "Warm");
  write_preset(user() / "Bass" / "Sub.kovrapreset", kUuidB, "Sub");
  write_preset(user() / "Cold.kovrapreset", kUuidC, "Cold");
  write_preset(user() / "packs" / "Drums" / "x.kovrapreset", "", "Kick");
  standalone::PresetMetadata header_category;
  header_category.uuid = "dddddddd-0000-4000-8000-000000000004";
  header_category.name = "Pad";
  header_category.category = "Keys";
  write_bytes(user() / "Bass" / "pad.kovrapreset",
              test::preset_bytes(header_category, recorder_state(0, false)));

  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "factory|-|Zeta",
                          "factory|Leads|Alpha",
                          "user|-|Cold",
                          "user|-|Warm",
                          "user|Bass|Sub",
                          "user|Keys|Pad",  // the header's category wins over the folder
                          "pack|Drums|Kick",
                      }));
}

// A file directly in user/packs takes "packs" as its category, since that is its folder.
TEST_F(PresetLibraryTest, FolderNamesGivenWithATrailingSeparatorAreTheSameFolders) {
  write_preset(factory() / "top.kovrapreset", "", "Top");
  write_preset(user() / "packs" / "p.kovrapreset", kUuidA, "Packed");
  library_.factory_dir = factory().string() + "/";
  library_.user_dir = user().string() + "/";
  EXPECT_EQ(listed(), (std::vector<std::string>{"factory|-|Top", "pack|packs|Packed"}));
}

// The extension must match exactly and in the same case. A name that is only ".kovrapreset" is
// skipped, while "..kovrapreset" counts as a preset named after its leading dot.
TEST_F(PresetLibraryTest, OnlyFilesWithTheExactExtensionAreRead) {
  write_preset(user() / "a.kovrapreset", kUuidA, "Plain");
  write_preset(user() / "b.KOVRAPRESET", kUuidB, "Upper");
  write_preset(user() / ".kovrapreset", kUuidC, "Hidden");
  write_preset(user() / "c.kovrapreset.bak", "", "Backup");
  write_preset(user() / "..kovrapreset", "eeeeeeee-0000-4000-8000-000000000005", "Dots");
  EXPECT_EQ(listed(), (std::vector<std::string>{"user|-|Dots", "user|-|Plain"}));
}

// Category "6" confirms the category is the innermost folder, not the one just below the root.
TEST_F(PresetLibraryTest, ScansSixFolderLevelsBelowTheRoot) {
  write_preset(factory() / "1/2/3/4/5/6/in.kovrapreset", "", "Six");
  write_preset(factory() / "1/2/3/4/5/6/7/out.kovrapreset", "", "Seven");
  EXPECT_EQ(listed(), (std::vector<std::string>{"factory|6|Six"}));
}

// Six links at each of six levels would give 6^6 = 46656 visits of the root.
TEST_F(PresetLibraryTest, ReadsEachFolderOnceHoweverManyLinksLeadToIt) {
  write_preset(factory() / "Init.kovrapreset", "", "Init");
  write_preset(factory() / "Bass" / "Sub.kovrapreset", "", "Sub");
  // Links back to the scanned folder itself: without a visited set these are read 6^6 times.
  for (const char* name : {"l1", "l2", "l3", "l4", "l5", "l6"}) {
    fs::create_directory_symlink(factory(), factory() / name);
  }
  // A link to a folder that comes later in the scan order: its presets are listed once.
  fs::create_directory_symlink(factory() / "Bass", factory() / "Alias");
  // Sub is listed under "Alias" because the folder is first reached through the link, and the real
  // Bass folder is then skipped as already visited.
  EXPECT_EQ(listed(), (std::vector<std::string>{"factory|-|Init", "factory|Alias|Sub"}));

  // The same for the user folder, whose files may be rewritten on the way.
  write_preset(user() / "Warm.kovrapreset", "", "Warm");
  fs::create_directory_symlink(user(), user() / "loop");
  // Clearing the factory folder leaves only the user root in the scan, so the loop is tested
  // alone.
  library_.factory_dir.reset();
  EXPECT_EQ(listed(), (std::vector<std::string>{"user|-|Warm"}));
}

// Runs the listing on a thread of its own; a listing stuck opening a FIFO is freed by opening
// the FIFO for writing once (the reader then sees an empty file) and counts as a failure.
std::vector<PresetEntry> enumerate_without_waiting(const PresetLibrary& library,
                                                   const fs::path& fifo) {
  // The lambda captures library by reference, which holds because get() below waits for the thread
  // before the function returns.
  auto listing = std::async(std::launch::async, [&] { return enumerate_presets(library); });
  if (listing.wait_for(std::chrono::seconds(2)) == std::future_status::timeout) {
    ADD_FAILURE() << "the listing waits for a writer of " << fifo;
    // Opening for writing unblocks the listing's open for reading, and closing at once gives it
    // end of file.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  return listing.get();
}

// Only regular files should be opened; a FIFO with no writer would block the open forever.
TEST_F(PresetLibraryTest, AFifoNamedLikeAPresetIsSkippedWithoutWaiting) {
  write_preset(user() / "Warm.kovrapreset", kUuidA, "Warm");
  const fs::path fifo = user() / "Stuck.kovrapreset";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto entries = enumerate_without_waiting(library_, fifo);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Warm");
}

// Two rewrites happen: the listing adds a uuid to Old, and the second save replaces Warm. Both
// files had their modes set away from the umask default, so a rewrite that created a fresh file
// would show a different mode.
TEST_F(PresetLibraryTest, RewritesKeepTheFilesModeAndOwner) {
  using quorvane::testing::access_of;
  using quorvane::testing::FileAccess;
  const mode_t old_mask = ::umask(022);
  write_preset(user() / "Old.kovrapreset", "", "Old");
  PresetMetadata meta;
  meta.name = "Warm";
  const auto saved = save_user_preset(library_, meta, {}, {});
  ASSERT_TRUE(saved) << saved.error();
  const fs::path old = user() / "Old.kovrapreset";
  const FileAccess old_access = quorvane::testing::set_access(old, 0600);
  const FileAccess saved_access = quorvane::testing::set_access(saved->path, 0640);

  ASSERT_EQ(enumerate_presets(library_).size(), 2u);  // gives Old its uuid
  const std::vector<ParamValue> values = {{0, 2.0}};
  ASSERT_TRUE(save_user_preset(library_, meta, values, {}));  // replaces Warm
  ::umask(old_mask);
  EXPECT_EQ(access_of(old), old_access);
  EXPECT_EQ(access_of(saved->path), saved_access);
  EXPECT_EQ(find_preset(library_, "Old")->uuid.size(), 36u);
  EXPECT_EQ(load_preset_state(library_, "Warm")->entries[0], (ParamValue{0, 2.0}));
}

// Covered: state for another plugin, 7 bytes (less than the 20 fixed ones), a state cut short by 3
// bytes, and a folder with the preset extension. Skipped entries cannot be found by uuid or by
// name either.
TEST_F(PresetLibraryTest, SkipsBrokenFilesAndPresetsOfOtherPlugins) {
  write_preset(user() / "ok.kovrapreset", kUuidA, "Ok");
  write_preset(user() / "foreign.kovrapreset", kUuidB, "Foreign", recorder_state(1, false, 42));
  write_bytes(user() / "garbage.kovrapreset", Bytes{'K', 'V', 'P', 'S', 1, 0, 0});
  Bytes truncated = test::preset_bytes({}, recorder_state(1, false));
  truncated.resize(truncated.size() - 3);
  write_bytes(user() / "truncated.kovrapreset", truncated);
  fs::create_directories(user() / "folder.kovrapreset");
  EXPECT_EQ(listed(), (std::vector<std::string>{"user|-|Ok"}));
  EXPECT_FALSE(find_preset(library_, kUuidB));
  EXPECT_FALSE(find_preset(library_, "Foreign"));
}

// The header length is written as a single low byte, which holds because this header is under 256
// bytes. Listing gives the user and pack copies a 36-character uuid and writes it into the file,
// while the factory copy keeps an empty uuid.
TEST_F(PresetLibraryTest, GivesUserFilesWithoutUuidOneAndNormalisesTheirHeader) {
  const Bytes state = recorder_state(3, true);
  // Rebuild the file with a hand-made header: an unknown key and an empty value.
  const std::string header = "name=Old\nmystery=1\ncomment=\n";
  Bytes handmade = {'K', 'V', 'P', 'S', 1, 0, 0, 0, static_cast<std::uint8_t>(header.size()),
                    0,   0,   0};
  handmade.insert(handmade.end(), header.begin(), header.end());
  for (int i = 0; i < 8; ++i)
    handmade.push_back(static_cast<std::uint8_t>(state.size() >> (8 * i)));
  handmade.insert(handmade.end(), state.begin(), state.end());
  write_bytes(user() / "old.kovrapreset", handmade);
  write_bytes(user() / "packs" / "p.kovrapreset", handmade);
  write_preset(factory() / "f.kovrapreset", "", "Factory");
  const Bytes factory_before = read_bytes(factory() / "f.kovrapreset");

  const auto first = enumerate_presets(library_);
  ASSERT_EQ(first.size(), 3u);
  for (const PresetEntry& e : first) {
    if (e.kind == PresetKind::Factory) {
      EXPECT_EQ(e.uuid, "");
      continue;
    }
    EXPECT_EQ(e.uuid.size(), 36u);
    EXPECT_EQ(e.uri, preset_uri("Quorvane-Music", "Quorvane-Recorder", e.uuid));
    const auto reread = parse_preset_file(read_bytes(e.path));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->metadata.uuid, e.uuid);
    EXPECT_EQ(reread->state, state);
  }
  EXPECT_EQ(read_bytes(factory() / "f.kovrapreset"), factory_before);  // factory is read-only
  // The first User entry is old.kovrapreset, because the pack copy has kind Pack.
  const auto old = std::find_if(first.begin(), first.end(),
                                [](const PresetEntry& e) { return e.kind == PresetKind::User; });
  const Bytes rewritten = read_bytes(user() / "old.kovrapreset");
  const std::string expected_header = "uuid=" + old->uuid + "\nname=Old\n";
  // The header starts at offset 12. The rewrite keeps only uuid and name: the unknown key and the
  // empty comment are gone.
  EXPECT_EQ(std::string(rewritten.begin() + 12,
                        rewritten.begin() + 12 + static_cast<long>(expected_header.size())),
            expected_header);
  // Comparing only byte 8 is enough because the header is shorter than 256 bytes, so the higher
  // length bytes are zero.
  EXPECT_EQ(rewritten[8], expected_header.size());  // nothing else is left in the header

  // The uuid sticks: the next listing reads the same identifiers.
  const auto second = enumerate_presets(library_);
  ASSERT_EQ(second.size(), 3u);
  // Same order and same uuids show the second listing read the rewritten files rather than
  // generating new identifiers.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(second[i].uuid, first[i].uuid);
}

// A 16-byte limit is below the 20 fixed bytes, so no rewrite can finish. The preset is still
// listed without a uuid, its bytes are unchanged, and no partial file is left in the folder.
TEST_F(PresetLibraryTest, AFailedUuidRewriteLeavesTheFileWhole) {
  write_preset(user() / "old.kovrapreset", "", "Old");
  const Bytes before = read_bytes(user() / "old.kovrapreset");
  std::vector<PresetEntry> entries;
  {
    const FileSizeLimit limit(16);
    entries = enumerate_presets(library_);
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].uuid, "");
  EXPECT_EQ(read_bytes(user() / "old.kovrapreset"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(user()), fs::directory_iterator()), 1);
}

// For uuid A the pack beats the factory. For uuid B the user copy beats both. The two factory
// presets without a uuid are never merged, even with the same name.
TEST_F(PresetLibraryTest, UserPresetsWinOverPacksAndPacksOverFactoryOnSharedUuids) {
  write_preset(factory() / "f.kovrapreset", kUuidA, "FactoryA");
  write_preset(user() / "packs" / "p.kovrapreset", kUuidA, "PackA");
  write_preset(factory() / "g.kovrapreset", kUuidB, "FactoryB");
  write_preset(user() / "packs" / "q.kovrapreset", kUuidB, "PackB");
  write_preset(user() / "u.kovrapreset", kUuidB, "UserB");
  write_preset(factory() / "n1.kovrapreset", "", "NoId");
  write_preset(factory() / "n2.kovrapreset", "", "NoId");
  EXPECT_EQ(listed(), (std::vector<std::string>{"factory|-|NoId", "factory|-|NoId", "user|-|UserB",
                                                "pack|packs|PackA"}));
}

// A full address must match this library's vendor and plugin. Name lookup is exact and
// case-sensitive, and an empty query finds nothing.
TEST_F(PresetLibraryTest, FindsByAddressUuidOrName) {
  write_preset(factory() / "shadow.kovrapreset", kUuidC, "Warm");
  write_preset(user() / "Warm.kovrapreset", kUuidA, "Warm");
  write_preset(user() / "Cold.kovrapreset", kUuidB, "Cold");
  const std::string own = "kovra-preset://Quorvane-Music/Quorvane-Recorder/";

  EXPECT_EQ(find_preset(library_, own + kUuidA)->name, "Warm");
  EXPECT_EQ(find_preset(library_, own + kUuidA)->kind, PresetKind::User);
  EXPECT_EQ(find_preset(library_, kUuidB)->name, "Cold");
  // A name finds the first of that name in listing order: factory before user.
  EXPECT_EQ(find_preset(library_, "Warm")->kind, PresetKind::Factory);
  EXPECT_FALSE(
      find_preset(library_, "kovra-preset://Other/Quorvane-Recorder/" + std::string(kUuidA)));
  EXPECT_FALSE(find_preset(library_, "kovra-preset://Quorvane-Music/Other/" + std::string(kUuidA)));
  EXPECT_FALSE(find_preset(library_, ""));
  EXPECT_FALSE(find_preset(library_, "warm"));
}

// The expected entries show recorder_state(4, true) stores parameter 0 as 4.0 and parameter 1 as
// 1.0.
TEST_F(PresetLibraryTest, LoadsTheStateOfAFoundPresetOnly) {
  write_preset(user() / "Warm.kovrapreset", kUuidA, "Warm", recorder_state(4, true));
  write_preset(factory() / "NoId.kovrapreset", "", "NoId");

  const auto state = load_preset_state(library_, "Warm");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->entries[0], (ParamValue{0, 4.0}));
  EXPECT_EQ(state->entries[1], (ParamValue{1, 1.0}));
  EXPECT_EQ(load_preset_state(library_, "Nothing").error(), "preset not found");
}

// A user preset is saved to user/category/name.kovrapreset. Saving the same name again rewrites
// that file and keeps its uuid. Fields left empty on the re-save, and a false is_default, keep the
// stored values; only one preset exists afterwards.
TEST_F(PresetLibraryTest, SavingReplacesTheSameUserPresetAndKeepsItsUuidAndDescription) {
  const std::vector<ParamValue> first = {{0, 0.0}, {1, 0.0}, {2, 0.0}, {3, 0.0}};
  PresetMetadata meta;
  meta.name = "Warm";
  meta.category = "Bass";
  meta.author = "Ana";
  meta.comment = "low end";
  meta.tags = {"dark", "wide"};
  meta.is_default = true;
  const auto saved = save_user_preset(library_, meta, first, {});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, user() / "Bass" / "Warm.kovrapreset");
  EXPECT_EQ(saved->uuid.size(), 36u);

  // Ctrl+S passes the name and category only; everything that describes the preset stays.
  PresetMetadata resave;
  resave.name = "Warm";
  resave.category = "Bass";
  const std::vector<ParamValue> second = {{0, 3.0}, {1, 1.0}, {2, 0.0}, {3, 0.0}};
  const auto again = save_user_preset(library_, resave, second, {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->path, saved->path);
  EXPECT_EQ(again->uuid, saved->uuid);
  EXPECT_EQ(again->author, "Ana");
  EXPECT_EQ(again->comment, "low end");
  EXPECT_EQ(again->tags, (std::vector<std::string>{"dark", "wide"}));
  EXPECT_TRUE(again->is_default);
  EXPECT_EQ(load_preset_state(library_, saved->uuid)->entries[0], (ParamValue{0, 3.0}));
  EXPECT_EQ(enumerate_presets(library_).size(), 1u);

  // New values given on a re-save win.
  resave.author = "Bo";
  EXPECT_EQ(save_user_preset(library_, resave, second, {})->author, "Bo");
}

// A factory or pack preset with the same name is not replaced. The save creates a user file with a
// fresh uuid, so three presets are listed.
TEST_F(PresetLibraryTest, SavingUnderAFactoryOrPackNameMakesANewUserPreset) {
  write_preset(factory() / "Warm.kovrapreset", kUuidA, "Warm");
  write_preset(user() / "packs" / "Warm.kovrapreset", kUuidB, "Warm");
  PresetMetadata meta;
  meta.name = "Warm";
  const auto saved = save_user_preset(library_, meta, {}, {});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, user() / "Warm.kovrapreset");
  EXPECT_EQ(saved->kind, PresetKind::User);
  EXPECT_NE(saved->uuid, kUuidA);
  EXPECT_NE(saved->uuid, kUuidB);
  EXPECT_EQ(enumerate_presets(library_).size(), 3u);
}

// "/" and ":" both clean to "-", so "a/b" and "a:b" want the same file. The second gets the suffix
// " 2", and each header keeps its uncleaned name. The existing file "c-d" also forces a suffix
// even though it cannot be read.
TEST_F(PresetLibraryTest, ANewPresetNeverOverwritesAFileWhoseNameItCleansTo) {
  PresetMetadata first;
  first.name = "a/b";
  const auto a = save_user_preset(library_, first, {}, {});
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->path, user() / "a-b.kovrapreset");
  // An unreadable file that happens to hold the name is kept as well.
  write_bytes(user() / "c-d.kovrapreset", Bytes{'n', 'o', 't', 'e', 's'});

  PresetMetadata second;
  second.name = "a:b";
  const auto b = save_user_preset(library_, second, {}, {});
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->path, user() / "a-b 2.kovrapreset");
  EXPECT_EQ(find_preset(library_, a->uuid)->name, "a/b");
  EXPECT_EQ(find_preset(library_, b->uuid)->name, "a:b");

  PresetMetadata third;
  third.name = "c:d";
  EXPECT_EQ(save_user_preset(library_, third, {}, {})->path, user() / "c-d 2.kovrapreset");
  EXPECT_EQ(read_bytes(user() / "c-d.kovrapreset"), (Bytes{'n', 'o', 't', 'e', 's'}));
}

// As in the listing test, 16 bytes cannot hold a file. The save reports the system error, the
// earlier Warm stays byte for byte, and no extra file is left.
TEST_F(PresetLibraryTest, AFailedSaveLeavesThePresetItReplacesWhole) {
  PresetMetadata meta;
  meta.name = "Warm";
  const auto saved = save_user_preset(library_, meta, {}, {});
  ASSERT_TRUE(saved);
  const Bytes before = read_bytes(saved->path);
  {
    const FileSizeLimit limit(16);
    const std::vector<ParamValue> values = {{0, 2.0}};
    const auto failed = save_user_preset(library_, meta, values, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "preset io: File too large");
  }
  EXPECT_EQ(read_bytes(saved->path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(user()), fs::directory_iterator()), 1);
}

// A name of only spaces and dots cleans to nothing and is refused. Without a user folder, saving
// fails and listing still reads the factory folder.
TEST_F(PresetLibraryTest, SavingNeedsANameAndAUserFolder) {
  PresetMetadata meta;
  meta.name = " .. . ";
  EXPECT_EQ(save_user_preset(library_, meta, {}, {}).error(), "preset name is empty");
  library_.user_dir.reset();
  meta.name = "Warm";
  EXPECT_EQ(save_user_preset(library_, meta, {}, {}).error(),
            "user preset directory could not be resolved");
  // Without a user folder only the factory presets are listed.
  write_preset(factory() / "f.kovrapreset", kUuidA, "F");
  EXPECT_EQ(listed(), (std::vector<std::string>{"factory|-|F"}));
}

// The folder comes from the cleaned category, but the entry keeps ".." because the header category
// wins over the folder.
TEST_F(PresetLibraryTest, ACategoryThatCleansToNothingSavesIntoTheUserFolder) {
  PresetMetadata meta;
  meta.name = "Warm";
  meta.category = "..";
  const auto saved = save_user_preset(library_, meta, {}, {});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->path, user() / "Warm.kovrapreset");
  EXPECT_EQ(saved->category, "..");
}

}  // namespace
}  // namespace kovra::standalone

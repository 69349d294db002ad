// The drag of a file out of the program and the drop of files onto a window, through the real
// OLE, shell and clipboard calls: what other programs read from the offered data, the COM rules
// they rely on, and the failures of the OLE calls through stand-ins.
#include "platform/window/win32/ole_drag.hpp"

#include <gtest/gtest.h>
#include <ole2.h>
#include <shellapi.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/com_object.hpp"
#include "platform/window/win32/drop_target.hpp"

namespace kovra::win32 {
namespace {

// A path with a character outside the Basic Multilingual Plane (a surrogate pair in UTF-16).
const std::wstring kPath = L"C:\\takes\\kick \U0001F941 take 1.wav";
constexpr UINT kNameFormat = 0xC123;

// Holds the one reference the data object is created with; a test that releases it itself sets
// object to null so the destructor does not release it twice.
struct DataObject {
  IDataObject* object =
      create_drag_data_object(hdrop_payload(kPath), file_name_payload(kPath), kNameFormat);
  ~DataObject() {
    if (object != nullptr) object->Release();
  }
};

std::vector<std::byte> global_bytes(HGLOBAL block) {
  const auto* bytes = static_cast<const std::byte*>(GlobalLock(block));
  // Copies the whole block, so any byte beyond the expected payload would fail the comparisons.
  std::vector<std::byte> out(bytes, bytes + GlobalSize(block));
  GlobalUnlock(block);
  return out;
}

// Little-endian UTF-16, low byte first, one pair per wchar_t code unit, so the surrogate pair
// yields four bytes.
std::vector<std::byte> utf16_bytes(std::wstring_view text) {
  std::vector<std::byte> out;
  for (const wchar_t c : text) {
    out.push_back(static_cast<std::byte>(static_cast<std::uint16_t>(c) & 0xFF));
    out.push_back(static_cast<std::byte>(static_cast<std::uint16_t>(c) >> 8));
  }
  return out;
}

TEST(OleDragPayloads, LayoutsCarryThePathAsUtf16WithItsTerminators) {
  // 14 units before the drum, 2 for the drum and 11 after it.
  ASSERT_EQ(kPath.size(), 27u);  // the drum is two code units
  const auto hdrop = hdrop_payload(kPath);
  // A 20-byte header, 2 bytes per code unit (54), then 4 zero bytes: the name's terminator and the
  // empty name that ends the list, 78 bytes in all.
  ASSERT_EQ(hdrop.size(), 20 + 2 * kPath.size() + 4);
  const std::vector<std::byte> header(hdrop.begin(), hdrop.begin() + 20);
  std::vector<std::byte> expected_header(20, std::byte{0});
  // The first DROPFILES field gives the offset of the names (20, right after the header); the
  // field at byte 16 is fWide, set to 1 so readers take the names as UTF-16.
  expected_header[0] = std::byte{20};
  expected_header[16] = std::byte{1};
  EXPECT_EQ(header, expected_header);
  auto name = utf16_bytes(kPath);
  EXPECT_TRUE(std::equal(name.begin(), name.end(), hdrop.begin() + 20));
  EXPECT_EQ(std::vector<std::byte>(hdrop.end() - 4, hdrop.end()), std::vector<std::byte>(4));

  // The file-name payload is the same UTF-16 name with a single 2-byte terminator and no header.
  name.insert(name.end(), 2, std::byte{0});
  EXPECT_EQ(file_name_payload(kPath), name);
}

TEST(OleDragDataObject, AnswersEachFormatAndMediumAsOneTable) {
  DataObject data;
  const struct {
    CLIPFORMAT format;
    DWORD tymed;
    HRESULT expected;
  } cases[] = {
      {CF_HDROP, TYMED_HGLOBAL, S_OK},
      {CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK},
      {CF_HDROP, TYMED_ISTREAM, DV_E_FORMATETC},
      {CF_HDROP, TYMED_FILE, DV_E_FORMATETC},
      {kNameFormat, TYMED_HGLOBAL, S_OK},
      {kNameFormat, TYMED_ISTORAGE, DV_E_FORMATETC},
      {CF_UNICODETEXT, TYMED_HGLOBAL, DV_E_FORMATETC},
      {CF_TEXT, TYMED_HGLOBAL, DV_E_FORMATETC},
      {kNameFormat + 1, TYMED_HGLOBAL, DV_E_FORMATETC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " tymed " << c.tymed);
    // Aspect and index do not matter.
    FORMATETC format{c.format, nullptr, DVASPECT_THUMBNAIL, 3, c.tymed};
    EXPECT_EQ(data.object->QueryGetData(&format), c.expected);
    STGMEDIUM medium{};
    const HRESULT got = data.object->GetData(&format, &medium);
    EXPECT_EQ(got, c.expected);
    if (got != S_OK) continue;
    // The medium is HGLOBAL even when the caller would also accept a stream.
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    // With no pUnkForRelease, ReleaseStgMedium frees the global itself, so the caller owns the
    // copy.
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    EXPECT_EQ(global_bytes(medium.hGlobal),
              c.format == CF_HDROP ? hdrop_payload(kPath) : file_name_payload(kPath));
    ReleaseStgMedium(&medium);
  }
  // These calls run as the table is built, in order; each must refuse with the code OLE callers
  // test for.
  FORMATETC any{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  const struct {
    HRESULT got;
    HRESULT expected;
  } unsupported[] = {
      {data.object->GetDataHere(&any, &medium), E_NOTIMPL},
      {data.object->GetCanonicalFormatEtc(&any, &any), E_NOTIMPL},
      {data.object->SetData(&any, &medium, FALSE), E_NOTIMPL},
      {data.object->DAdvise(&any, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED},
      {data.object->DUnadvise(1), OLE_E_ADVISENOTSUPPORTED},
      {data.object->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED},
  };
  for (const auto& u : unsupported) EXPECT_EQ(u.got, u.expected);
}

// What a file manager does with a drop: the shell's own reader gets the path back whole.
TEST(OleDragDataObject, FileDropReadsBackWithTheShell) {
  DataObject data;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(data.object->GetData(&format, &medium), S_OK);
  const auto drop = static_cast<HDROP>(medium.hGlobal);
  // Index 0xFFFFFFFF asks DragQueryFileW for the file count; a null buffer asks for a name length
  // without its terminator.
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 1u);
  ASSERT_EQ(DragQueryFileW(drop, 0, nullptr, 0), kPath.size());
  // The buffer size passed includes room for the terminator, hence the extra character trimmed
  // afterwards.
  std::wstring name(kPath.size() + 1, L'\0');
  ASSERT_EQ(DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size())), kPath.size());
  name.resize(kPath.size());
  EXPECT_EQ(name, kPath);
  ReleaseStgMedium(&medium);

  // The drop target of the editor reads the same list.
  const auto files = window::offered_files(data.object);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].wstring(), kPath);
}

TEST(OleDragEnumerator, WalksTheTwoFormatsAndClonesItsPosition) {
  DataObject data;
  IEnumFORMATETC* formats = nullptr;
  // Only reading formats is enumerable; a set direction is refused.
  EXPECT_EQ(data.object->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
  ASSERT_EQ(data.object->EnumFormatEtc(DATADIR_GET, &formats), S_OK);

  FORMATETC got[5]{};
  // Preset to 99 so the check proves Next overwrites it; asking for 5 when only 2 exist yields
  // S_FALSE.
  ULONG fetched = 99;
  EXPECT_EQ(formats->Next(5, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  const CLIPFORMAT expected[] = {CF_HDROP, static_cast<CLIPFORMAT>(kNameFormat)};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].cfFormat, expected[i]);
    EXPECT_EQ(got[i].ptd, nullptr);
    EXPECT_EQ(got[i].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(got[i].lindex, -1);
    EXPECT_EQ(got[i].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  }
  EXPECT_EQ(formats->Next(5, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(formats->Reset(), S_OK);
  // COM lets the fetched count be null only when one element is asked for.
  EXPECT_EQ(formats->Next(1, got, nullptr), S_OK);  // a count is optional
  EXPECT_EQ(got[0].cfFormat, CF_HDROP);
  IEnumFORMATETC* clone = nullptr;
  ASSERT_EQ(formats->Clone(&clone), S_OK);
  EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
  // The clone copies the position, one past CF_HDROP, rather than starting over.
  EXPECT_EQ(got[0].cfFormat, kNameFormat);  // the clone goes on from the same place
  // Skipping past the end leaves the enumerator at its end, so the next fetch returns nothing.
  EXPECT_EQ(formats->Skip(10), S_OK);
  EXPECT_EQ(formats->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // The clone holds its own count, so each release drops its object to zero.
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(formats->Release(), 0u);
}

using RawQueryInterface = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, const IID*, void**);

// As a C caller makes it, through the interface table, where nothing keeps the id from being
// null.
HRESULT raw_query(IUnknown* object, const IID* id, void** out) {
  // The first pointer in a COM object is its interface table, and entry 0 is QueryInterface;
  // calling it directly bypasses the C++ reference parameter.
  const auto table = *reinterpret_cast<RawQueryInterface* const*>(object);
  return table[0](object, id, out);
}

TEST(OleDragComObjects, QueryInterfaceAndReferenceCountsFollowComRules) {
  const std::int64_t live_before = live_com_objects();
  IDropSource* source = create_drag_drop_source();
  DataObject data;
  const struct {
    IUnknown* object;
    const IID& own;
  } objects[] = {{data.object, IID_IDataObject}, {source, IID_IDropSource}};
  for (const auto& o : objects) {
    // Preset to a non-null value so the failed query must clear it, as checked after
    // E_NOINTERFACE.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(raw_query(o.object, nullptr, &out), E_POINTER);
    EXPECT_EQ(raw_query(o.object, &IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(o.object->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    for (const IID* id : {&IID_IUnknown, &o.own, &IID_IAgileObject}) {
      out = nullptr;
      ASSERT_EQ(o.object->QueryInterface(*id, &out), S_OK);
      EXPECT_EQ(out, o.object);
      // The query added one reference; releasing it returns the count to the test's single one.
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
    }
    // The free-threaded marshaler answers for the object and holds it while it is held.
    IMarshal* marshal = nullptr;
    ASSERT_EQ(o.object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    // The marshaler keeps one reference on the object, so with the test's own the count reaches 3
    // here and falls back to 2 on release.
    EXPECT_EQ(o.object->AddRef(), 3u);
    EXPECT_EQ(o.object->Release(), 2u);
    marshal->Release();
    // Releasing the marshaler gave up its hold, leaving only the test's reference.
    EXPECT_EQ(o.object->AddRef(), 2u);
    EXPECT_EQ(o.object->Release(), 1u);
  }
  // Exactly two objects are live on top of whatever existed before: the source and the data
  // object.
  EXPECT_EQ(live_com_objects(), live_before + 2);
  EXPECT_EQ(source->Release(), 0u);
  EXPECT_EQ(data.object->Release(), 0u);
  // Already released to zero, so the holder must not release again.
  data.object = nullptr;
  EXPECT_EQ(live_com_objects(), live_before);
}

// The objects call themselves agile: OLE may ask for the marshaler from several threads at once,
// and all of them get the one marshaler (before, each racing caller could make its own).
TEST(OleDragComObjects, ThreadsAskingForTheMarshalerAtOnceShareOne) {
  constexpr int kThreads = 4;
  // Many rounds give the racing queries a chance to overlap.
  for (int round = 0; round < 100; ++round) {
    DataObject data;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::array<IMarshal*, kThreads> got{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread checks in and spins until all are ready, so the four QueryInterface calls
        // start together.
        ++ready;
        while (!go.load()) {
        }
        data.object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&got[t]));
      });
    }
    while (ready.load() < kThreads) {
    }
    go = true;
    for (auto& thread : threads) thread.join();
    for (IMarshal* marshal : got) {
      ASSERT_NE(marshal, nullptr);
      EXPECT_EQ(marshal, got[0]) << "round " << round;
    }
    // Each successful query took a reference on the shared marshaler, so each is released once.
    for (IMarshal* marshal : got) marshal->Release();
  }
}

TEST(OleDragDropSource, EscapeCancelsAndReleasingTheButtonDrops) {
  IDropSource* source = create_drag_drop_source();
  const struct {
    BOOL escape;
    DWORD keys;
    HRESULT expected;
  } cases[] = {
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {TRUE, 0, DRAGDROP_S_CANCEL},
      {FALSE, MK_LBUTTON, S_OK},
      {FALSE, MK_LBUTTON | MK_SHIFT, S_OK},
      {FALSE, 0, DRAGDROP_S_DROP},
      {FALSE, MK_RBUTTON, DRAGDROP_S_DROP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.escape << " " << c.keys;
  }
  // The source draws no cursors of its own.
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  source->Release();
}

// Stand-ins for the OLE calls, counted per test.
struct FakeOle {
  static inline int initialize_calls = 0;
  static inline HRESULT initialize_result = S_OK;
  static inline UINT format = kNameFormat;
  static inline HRESULT drag_result = DRAGDROP_S_DROP;
  static inline std::vector<std::wstring> dragged;
  static inline std::int64_t live_during_drag = 0;

  static HRESULT WINAPI initialize(LPVOID) {
    ++initialize_calls;
    return initialize_result;
  }
  static UINT WINAPI register_format(LPCWSTR name) {
    // Any other name gets 0, the failure value start_native_drag must report.
    return std::wstring(name) == L"FileNameW" ? format : 0;
  }
  static HRESULT WINAPI drag(IDataObject* data, IDropSource*, DWORD allowed, DWORD* effect) {
    // Taken before anything else so the count shows both objects were alive during the drag.
    live_during_drag = live_com_objects();
    // Anything but a copy-only drag with an effect pointer returns E_INVALIDARG and would show up
    // as a reported failure.
    if (allowed != DROPEFFECT_COPY || effect == nullptr) return E_INVALIDARG;
    for (const auto& file : window::offered_files(data)) dragged.push_back(file.wstring());
    return drag_result;
  }
  // The three calls in the order OleCalls takes them: initialize, register the format, drag.
  static constexpr OleCalls calls{&initialize, &register_format, &drag};
};

// OLE setup is per thread, so each body starts on a thread with nothing set up; joining finishes
// the body before the test continues.
template <typename Body>
void on_fresh_thread(Body&& body) {
  std::thread thread(std::forward<Body>(body));
  thread.join();
}

TEST(OleDragStart, SetsUpOleOncePerThreadAndRetriesAFailure) {
  on_fresh_thread([] {
    FakeOle::initialize_calls = 0;
    // S_FALSE counts as success; three calls with one initialize show the result is kept for the
    // thread.
    FakeOle::initialize_result = S_FALSE;  // already set up counts as set up
    EXPECT_TRUE(ensure_ole_initialized(FakeOle::calls).ok());
    EXPECT_TRUE(ensure_ole_initialized(FakeOle::calls).ok());
    EXPECT_TRUE(start_native_drag("a.wav", FakeOle::calls).ok());
    EXPECT_EQ(FakeOle::initialize_calls, 1);
  });
  on_fresh_thread([] {
    FakeOle::initialize_calls = 0;
    FakeOle::initialize_result = E_OUTOFMEMORY;
    const auto failed = start_native_drag("a.wav", FakeOle::calls);
    ASSERT_FALSE(failed.ok());
    // The message starts with the call's name and ends with the HRESULT in hex, here the one for
    // E_OUTOFMEMORY.
    EXPECT_EQ(failed.error().rfind("OleInitialize: ", 0), 0u) << failed.error();
    EXPECT_TRUE(failed.error().ends_with(" (0x8007000E)")) << failed.error();
    FakeOle::initialize_result = S_OK;
    EXPECT_TRUE(ensure_ole_initialized(FakeOle::calls).ok());
    // The failure was not kept: the next call tries OleInitialize again, making two calls.
    EXPECT_EQ(FakeOle::initialize_calls, 2);
  });
  // The real one: a single-threaded apartment on a fresh thread, and a second call that finds
  // it set up.
  on_fresh_thread([] {
    EXPECT_TRUE(ensure_ole_initialized().ok());
    EXPECT_TRUE(ensure_ole_initialized().ok());
    // RPC_E_CHANGED_MODE shows the thread already holds a single-threaded apartment.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  });
}

TEST(OleDragStart, ReportsTheFailuresOfItsCallsAndReleasesItsObjects) {
  on_fresh_thread([] {
    FakeOle::initialize_result = S_OK;
    const struct {
      UINT format;
      HRESULT drag;
      // A cancelled drag is success; a failed format registration stops before the drag, and a
      // failing drag HRESULT is reported in hex.
      const char* expected;  // null: success
    } cases[] = {
        {kNameFormat, DRAGDROP_S_DROP, nullptr},
        {kNameFormat, DRAGDROP_S_CANCEL, nullptr},
        {0, DRAGDROP_S_DROP, "RegisterClipboardFormatW failed"},
        {kNameFormat, E_UNEXPECTED, "DoDragDrop failed: HRESULT(0x8000FFFF)"},
        {kNameFormat, E_OUTOFMEMORY, "DoDragDrop failed: HRESULT(0x8007000E)"},
    };
    const std::int64_t live_before = live_com_objects();
    for (const auto& c : cases) {
      FakeOle::format = c.format;
      FakeOle::drag_result = c.drag;
      FakeOle::dragged.clear();
      const auto got =
          start_native_drag("C:\\takes\\kick \xF0\x9F\xA5\x81 take 1.wav", FakeOle::calls);
      if (c.expected == nullptr) {
        EXPECT_TRUE(got.ok()) << got.error();
      } else {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.expected);
      }
      // With format 0 the drag never ran, so nothing was dragged or counted.
      if (c.format != 0) {
        EXPECT_EQ(FakeOle::dragged, std::vector<std::wstring>{kPath});
        EXPECT_EQ(FakeOle::live_during_drag, live_before + 2);  // data object and drop source
      }
      // Both objects are released after every attempt, failed or not.
      EXPECT_EQ(live_com_objects(), live_before);
    }
  });
}

// With no button held OLE's loop ends at once: a drop onto nothing, which is success.
TEST(OleDragStart, RealDragWithoutAButtonEndsAtOnce) {
  // Without a pressed button the real DoDragDrop ends at once, so it can run unattended.
  on_fresh_thread([] { EXPECT_TRUE(start_native_drag("C:\\no such take.wav").ok()); });
}

struct RecordingSink final : window::DropTargetSink {
  std::vector<window::Event> events;
  window::EventStatus answer = window::EventStatus::AcceptDrop;
  window::EventStatus deliver_drag(const window::Event& event) override {
    events.push_back(event);
    return answer;
  }
  // Halves coordinates so the test can see the target converts through the sink rather than
  // passing screen points on.
  window::Point logical_from_screen(POINTL at) const override { return {at.x / 2.0, at.y / 2.0}; }
};

TEST(OleDropTarget, ReportsHoveredAndDroppedFilesAsDragEvents) {
  DataObject data;
  RecordingSink sink;
  IDropTarget* target = window::create_drop_target(sink);
  // Copy and move are offered; accepting narrows the effect to copy alone.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  ASSERT_EQ(target->DragEnter(data.object, MK_LBUTTON, POINTL{10, 20}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // An ignored event must turn the effect into none.
  sink.answer = window::EventStatus::Ignored;
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragOver(MK_LBUTTON, POINTL{30, 40}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  ASSERT_EQ(target->DragLeave(), S_OK);
  sink.answer = window::EventStatus::AcceptDrop;
  effect = DROPEFFECT_COPY;
  // The drop is delivered with no key state held.
  ASSERT_EQ(target->Drop(data.object, 0, POINTL{50, 60}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

  const std::vector<std::filesystem::path> files{kPath};
  // Four events in order: entered, moved, left and dropped. DragOver gets no data object, so the
  // moved event's files are the ones kept from DragEnter.
  ASSERT_EQ(sink.events.size(), 4u);
  const auto* entered = std::get_if<window::DragEntered>(&sink.events[0]);
  ASSERT_NE(entered, nullptr);
  // The screen point (10, 20) halved by the sink.
  EXPECT_EQ(entered->position, (window::Point{5, 10}));
  EXPECT_EQ(entered->files, files);
  const auto* moved = std::get_if<window::DragMoved>(&sink.events[1]);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->position, (window::Point{15, 20}));
  EXPECT_EQ(moved->files, files);
  EXPECT_TRUE(std::holds_alternative<window::DragLeft>(sink.events[2]));
  const auto* dropped = std::get_if<window::DragDropped>(&sink.events[3]);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->position, (window::Point{25, 30}));
  EXPECT_EQ(dropped->files, files);
  EXPECT_EQ(target->Release(), 0u);
}

}  // namespace
}  // namespace kovra::win32

// The fake's windows and graphics: answers from the scripted window tree, GDI objects kept in
// tables so that tests can see what a device context holds and what was never freed.
#include "fake_gdi.h"

#include <cstring>
#include <map>
#include <set>

namespace fake {

// Handles are numbers in fixed ranges, so a handle's value tells its kind, while two tables tell
// which device contexts are open and which created pens and brushes are live. Window queries walk
// the window list in order. Where a script can answer, it replaces the returned value but leaves
// the effect on the tables in place. GetDC differs: its scripted number becomes the key of the new
// context. Selecting, moving and drawing need a context that GetDC has entered in the table.
std::vector<Window> windows;
long long console_window_id = 0;

namespace {
std::map<long long, DcState> dcs;
std::set<long long> objects;  // live pens and brushes
long long next_dc = first_dc;
long long next_pen = first_pen;
long long next_brush = first_brush;

// A created pen lies from 0x2000 up to 0x2fff. The range shows only the kind: a deleted pen still
// passes, so whether it is live is asked separately.
bool is_pen(long long h) {
    return (h >= first_pen && h < first_brush) || h == stock_base + WHITE_PEN ||
           h == stock_base + BLACK_PEN || h == stock_base + NULL_PEN;
}
bool is_brush(long long h) {
    return (h >= first_brush && h < stock_base) ||
           (h >= stock_base + WHITE_BRUSH && h <= stock_base + NULL_BRUSH);
}

const Window* window_by_id(long long id) {
    for (const Window& w : windows) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

// The console's window ignores its own title field, so a search finds it by the current
// console_title.
std::string title_of(const Window& w) {
    return w.id == console_window_id ? console_title : w.title;
}

template <typename T>
T as_handle(long long v) {
    return reinterpret_cast<T>(static_cast<intptr_t>(v));
}
}  // namespace

void reset_gdi() {
    windows.clear();
    console_window_id = 0;
    dcs.clear();
    objects.clear();
    next_dc = first_dc;
    next_pen = first_pen;
    next_brush = first_brush;
}

// The state is a copy, so changing it does not affect the context; when the context is not open,
// the caller's struct is left untouched.
bool dc_state(HDC dc, DcState* state) {
    auto it = dcs.find(handle_value(dc));
    if (it == dcs.end()) {
        return false;
    }
    *state = it->second;
    return true;
}

int live_objects() {
    return static_cast<int>(objects.size());
}
int open_dcs() {
    return static_cast<int>(dcs.size());
}

}  // namespace fake

using fake::handle_value;
using fake::next_result;
using fake::record;

// Top-level windows only, like the platform's; a scripted result wins over the search.
extern "C" HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title) {
    std::string wanted = title != nullptr ? title : "";
    record("FindWindowA", {class_name == nullptr ? 0 : 1, title == nullptr ? 0 : 1}, wanted);
    long long found = 0;
    for (const fake::Window& w : fake::windows) {
        if (w.parent != 0) {
            continue;
        }
        // A null title or class matches any window, whereas an empty title matches only windows
        // whose title is empty.
        if ((title == nullptr || fake::title_of(w) == wanted) &&
            (class_name == nullptr || w.class_name == class_name)) {
            found = w.id;
            break;
        }
    }
    // The search has already run, so its answer is merely the fallback; a scripted 0 hides a
    // window that exists.
    return fake::as_handle<HWND>(next_result("FindWindowA", found));
}

extern "C" HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
    long long id = handle_value(hwnd);
    record("GetWindow", {id, static_cast<long long>(cmd)});
    long long found = 0;
    if (id != 0 && cmd == GW_CHILD) {
        for (const fake::Window& w : fake::windows) {
            if (w.parent == id) {
                found = w.id;
                break;
            }
        }
    } else if (id != 0 && cmd == GW_HWNDNEXT) {
        // The next sibling is the first later window in the list with the same parent. With
        // top-level windows 1, 2 and 3, asking from 2 passes 1, marks 2 as seen and returns 3;
        // asking from 3 returns 0. An unknown window has no siblings.
        const fake::Window* self = fake::window_by_id(id);
        bool seen = false;
        for (const fake::Window& w : fake::windows) {
            if (self == nullptr || w.parent != self->parent) {
                continue;
            }
            if (seen) {
                found = w.id;
                break;
            }
            // Set after the test above, so that the window is not returned as its own successor.
            seen = w.id == id;
        }
    }
    return fake::as_handle<HWND>(next_result("GetWindow", found));
}

extern "C" int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    long long id = handle_value(hwnd);
    const fake::Window* w = fake::window_by_id(id);
    std::string name = w != nullptr ? w->class_name : "";
    record("GetClassNameA", {id, size}, name);
    if (name.empty() || buffer == nullptr || size <= 0) {
        return 0;
    }
    // One byte is kept for the terminator: "Button" with size 4 gives "But" and returns 3, and
    // size 1 gives an empty string and 0.
    size_t n = std::min<size_t>(name.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// A fresh device context in its default state: the black pen and the white brush, at (0, 0).
extern "C" HDC WINAPI GetDC(HWND hwnd) {
    record("GetDC", {handle_value(hwnd)});
    long long dc = next_result("GetDC", fake::next_dc);
    // The number is used up only when it was handed out, so a scripted handle leaves no gap in the
    // numbering.
    if (dc == fake::next_dc) {
        ++fake::next_dc;
    }
    // A scripted 0 makes the call fail and opens no context, which keeps open_dcs balanced for a
    // caller that then skips ReleaseDC.
    if (dc != 0) {
        fake::dcs[dc] =
            fake::DcState{fake::stock_base + BLACK_PEN, fake::stock_base + WHITE_BRUSH, 0, 0};
    }
    return fake::as_handle<HDC>(dc);
}

extern "C" int WINAPI ReleaseDC(HWND hwnd, HDC dc) {
    record("ReleaseDC", {handle_value(hwnd), handle_value(dc)});
    // The context leaves the table even when a script reports failure; releasing it again finds
    // nothing and gives 0 by default.
    int released = fake::dcs.erase(handle_value(dc)) > 0 ? 1 : 0;
    return static_cast<int>(next_result("ReleaseDC", released));
}

extern "C" HPEN WINAPI CreatePen(int style, int width, COLORREF colour) {
    record("CreatePen", {style, width, static_cast<long long>(colour)});
    // Numbers are not reused before reset_gdi, so the handle of a deleted pen cannot come to mean
    // a newer one.
    long long pen = fake::next_pen++;
    fake::objects.insert(pen);
    return fake::as_handle<HPEN>(pen);
}

extern "C" HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
    record("CreateSolidBrush", {static_cast<long long>(colour)});
    long long brush = fake::next_brush++;
    fake::objects.insert(brush);
    return fake::as_handle<HBRUSH>(brush);
}

extern "C" HGDIOBJ WINAPI GetStockObject(int i) {
    record("GetStockObject", {i});
    if (i < WHITE_BRUSH || i > NULL_PEN) {
        return nullptr;
    }
    return fake::as_handle<HGDIOBJ>(fake::stock_base + i);
}

// Hands back the object of the same kind that the device context held before.
extern "C" HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ obj) {
    long long h = handle_value(obj);
    record("SelectObject", {handle_value(dc), h});
    auto it = fake::dcs.find(handle_value(dc));
    long long previous = 0;
    if (it != fake::dcs.end()) {
        // The handle's kind picks which field is replaced, so selecting a pen leaves the brush
        // alone. A handle of neither kind gets no slot and changes nothing.
        long long* slot = fake::is_pen(h)     ? &it->second.pen
                          : fake::is_brush(h) ? &it->second.brush
                                              : nullptr;
        // Stock objects count as live without being in the table. A created one must still be
        // there: once pen 0x2000 is deleted, selecting it returns 0 and the context keeps its old
        // pen.
        bool live = h >= fake::stock_base || fake::objects.count(h) > 0;
        if (slot != nullptr && live) {
            previous = *slot;
            *slot = h;
        }
    }
    return fake::as_handle<HGDIOBJ>(next_result("SelectObject", previous));
}

// Stock objects stay; a pen or brush is freed once.
extern "C" BOOL WINAPI DeleteObject(HGDIOBJ obj) {
    long long h = handle_value(obj);
    record("DeleteObject", {h});
    // Deleting a stock object succeeds without touching the table, so live_objects counts only
    // created ones. A second delete of a created object finds nothing to erase and gives FALSE.
    BOOL ok = h >= fake::stock_base + WHITE_BRUSH && h <= fake::stock_base + NULL_PEN
                  ? TRUE
                  : (fake::objects.erase(h) > 0 ? TRUE : FALSE);
    return static_cast<BOOL>(next_result("DeleteObject", ok));
}

extern "C" BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT old) {
    record("MoveToEx", {handle_value(dc), x, y, old == nullptr ? 0 : 1});
    auto it = fake::dcs.find(handle_value(dc));
    if (it == fake::dcs.end()) {
        return FALSE;
    }
    // The old position must be copied out before the new one overwrites it.
    if (old != nullptr) {
        old->x = it->second.x;
        old->y = it->second.y;
    }
    it->second.x = x;
    it->second.y = y;
    return TRUE;
}

extern "C" BOOL WINAPI LineTo(HDC dc, int x, int y) {
    record("LineTo", {handle_value(dc), x, y});
    auto it = fake::dcs.find(handle_value(dc));
    BOOL ok = FALSE;
    if (it != fake::dcs.end()) {
        // The end point becomes the current position, so successive lines join up. This happens
        // even when a script makes the call return FALSE.
        it->second.x = x;
        it->second.y = y;
        ok = TRUE;
    }
    return static_cast<BOOL>(next_result("LineTo", ok));
}

extern "C" BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom) {
    record("Ellipse", {handle_value(dc), left, top, right, bottom});
    // The current position plays no part here; by default the call succeeds for any open context.
    BOOL ok = fake::dcs.count(handle_value(dc)) > 0 ? TRUE : FALSE;
    return static_cast<BOOL>(next_result("Ellipse", ok));
}

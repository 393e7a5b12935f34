// The raster canvas: cairo's image surface with antialiasing off, so that strokes keep hard
// pixels as on a console window; each device context given back shows the part of the canvas
// that its strokes covered, encoded by terminal_image for the terminal's graphics protocol.
// The rows that paint on it (offscreen canvas, terminal protocol, terminal graphics) share its
// strokes.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/terminal.h"
#include "paint/cairo_canvas.h"
#include "paint/clip.h"
#include "paint/painter.h"
#include "paint/png_image.h"
#include "paint/raster.h"
#include "paint/terminal_image.h"
#include "window/terminal_link.h"
#include "window/text_area.h"

namespace platform {
namespace paint {
namespace raster {
namespace {

enum class Protocol { none, kitty, sixel };

struct Canvas {
    bool ready = false;
    bool offscreen = false;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr =
        nullptr;  // one drawing context for the canvas's life, saved and restored per stroke
    int width = 0, height = 0;
    int cell_width = 0, cell_height = 0;
    int rows = 0;
    Protocol protocol = Protocol::none;
    // What the strokes given back since the last image covered, shown as one image when the
    // program next waits (or once the oldest of them has waited held_at_most_ms).
    bool pending = false;
    int pending_left = 0, pending_top = 0, pending_right = -1, pending_bottom = -1;
    DWORD pending_since = 0;
};

const DWORD held_at_most_ms = 100;

Canvas canvas;

void make_surface(int width, int height) {
    if (canvas.cr != nullptr) {
        cairo_destroy(canvas.cr);
        canvas.cr = nullptr;
    }
    if (canvas.surface != nullptr) {
        cairo_surface_destroy(canvas.surface);
        canvas.surface = nullptr;
    }
    canvas.width = canvas.height = 0;
    if (width <= 0 || height <= 0) {
        return;
    }
    // A new image surface is all transparent.
    canvas.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(canvas.surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(canvas.surface);
        canvas.surface = nullptr;
        return;
    }
    canvas.cr = cairo_create(canvas.surface);
    cairo_set_antialias(canvas.cr, CAIRO_ANTIALIAS_NONE);
    canvas.width = width;
    canvas.height = height;
}

// From what the terminal said about itself: the kitty graphics protocol where it answered that
// query (asked only of a terminal that parses such strings), sixel where it has colour
// registers for it.
Protocol detect_protocol(const TerminalReport& report) {
    if (report.kitty_graphics) {
        return Protocol::kitty;
    }
    if (report.sixel_registers_given && report.sixel_registers_status == 0) {
        return Protocol::sixel;
    }
    return Protocol::none;
}

// Sizes the canvas to the terminal and finds how to show it; once per process.
void prepare() {
    if (canvas.ready) {
        return;
    }
    canvas.ready = true;
    int cols = 0, rows = 0, width = 0, height = 0;
    if (!window::terminal_size(&cols, &rows, &width, &height) || cols <= 0 || rows <= 0) {
        return;  // no terminal: nothing to show, nothing to paint
    }
    if (terminal_in_multiplexer()) {
        return;  // the pane's place in the outer terminal is not known here
    }
    const TerminalReport& report = terminal_report();
    canvas.protocol = detect_protocol(report);
    if (canvas.protocol == Protocol::none) {
        return;
    }
    // The cell as the terminal tells it: its cell size and text area reports, else the
    // device's pixels (which may be its whole window, borders included), else, failing all,
    // the device's pixels or the text area shared among the cells (an image is placed at a
    // cell whatever its size; only where it ends may then be a little off).
    window::CellClues clues = {report.cell_width,
                               report.cell_height,
                               report.text_width,
                               report.text_height,
                               0,
                               0,
                               width,
                               height};
    int cell_width = 0, cell_height = 0;
    if (!window::cell_size(clues, cols, rows, &cell_width, &cell_height)) {
        if (width <= 0 || height <= 0) {
            width = report.text_width;
            height = report.text_height;
        }
        if (width <= 0 || height <= 0) {
            canvas.protocol = Protocol::none;  // cannot place the strokes where they belong
            return;
        }
        cell_width = std::max(1, width / cols);
        cell_height = std::max(1, height / rows);
    }
    canvas.cell_width = cell_width;
    canvas.cell_height = cell_height;
    canvas.rows = rows;
    make_surface(cell_width * cols, cell_height * rows);
}

// The canvas's pixels as the encoders take them: cairo's ARGB32 is 0xAARRGGBB in native
// order, premultiplied, which with antialiasing off (alpha 0 or 255) is the plain colour.
image::Pixels pixels() {
    image::Pixels p;
    p.data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(canvas.surface));
    p.width = canvas.width;
    p.height = canvas.height;
    p.stride = cairo_image_surface_get_stride(canvas.surface) / 4;
    return p;
}

void show(int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (canvas.protocol == Protocol::sixel && right >= 0 && bottom >= 0) {
        // A sixel terminal may keep images per cell (mlterm): a cell an image covers in part
        // is then all that image's, and what an earlier image showed in the rest of the cell is
        // lost. The canvas holds every stroke so far, so an image of whole cells carries it.
        right += canvas.cell_width - 1 - right % canvas.cell_width;
        bottom += canvas.cell_height - 1 - bottom % canvas.cell_height;
        // After an image the terminal puts the cursor on the row below it: an image that
        // reaches the last row would scroll the screen, the picture and the text with it.
        bottom = std::min(bottom, (canvas.rows - 1) * canvas.cell_height - 1);
    }
    right = std::min(right, canvas.width - 1);
    bottom = std::min(bottom, canvas.height - 1);
    if (right < left || bottom < top) {
        return;
    }
    cairo_surface_flush(canvas.surface);
    int w = right - left + 1, h = bottom - top + 1;
    image::Region part = {left, top, w, h};
    image::Cell cell = {canvas.cell_width, canvas.cell_height};
    window::send(canvas.protocol == Protocol::kitty
                     ? image::kitty(image::png(pixels(), part), part, cell)
                     : image::sixel(pixels(), part, cell));
}

// The canvas's drawing context with a clean state for one stroke; done_with() ends the stroke.
cairo_t* context_for(COLORREF colour) {
    cairo_t* cr = canvas.cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0,
                         GetBValue(colour) / 255.0);
    return cr;
}

void done_with(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_restore(cr);
}

void use_pen(cairo_t* cr, const Pen* pen) {
    cairo_set_source_rgb(cr, GetRValue(pen->colour) / 255.0, GetGValue(pen->colour) / 255.0,
                         GetBValue(pen->colour) / 255.0);
    cairo_set_line_width(cr, pen->width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (pen->style == PS_DASH || pen->style == PS_DOT) {
        const double dash[] = {6, 2}, dot[] = {1, 1};
        cairo_set_dash(cr, pen->style == PS_DOT ? dot : dash, 2, 0);
    }
}

}  // namespace

void use_offscreen_canvas(int width, int height) {
    canvas.ready = true;
    canvas.offscreen = true;
    canvas.protocol = Protocol::none;
    make_surface(width, height);
}

bool offscreen() {
    return canvas.offscreen;
}

bool write_png(const char* path) {
    if (canvas.surface == nullptr) {
        return false;
    }
    cairo_surface_flush(canvas.surface);
    return cairo_surface_write_to_png(canvas.surface, path) == CAIRO_STATUS_SUCCESS;
}

int width() {
    return canvas.width;
}
int height() {
    return canvas.height;
}

bool shown_on_terminal() {
    prepare();
    return canvas.surface != nullptr && canvas.protocol != Protocol::none;
}

bool begin(Dc*, unsigned long) {
    prepare();
    return true;
}

void line(Dc* dc, int x1, int y1, int x2, int y2) {
    if (canvas.surface == nullptr || dc->pen->style == PS_NULL) {
        return;
    }
    // Only the part near the canvas matters, and cairo's fixed-point coordinates must hold it.
    const int margin = std::min(dc->pen->width, 1 << 16) + 2;
    double ax = x1, ay = y1, bx = x2, by = y2;
    if (!clip_segment(&ax, &ay, &bx, &by, -margin,
                      std::max(canvas.width, canvas.height) + margin)) {
        return;
    }
    cairo_t* cr = context_for(dc->pen->colour);
    use_pen(cr, dc->pen);
    cairo_move_to(cr, ax, ay);
    cairo_line_to(cr, bx, by);
    cairo_stroke(cr);
    done_with(cr);
    int reach = margin;
    mark_dirty(
        dc, static_cast<int>(std::min(ax, bx)) - reach, static_cast<int>(std::min(ay, by)) - reach,
        static_cast<int>(std::max(ax, bx)) + reach, static_cast<int>(std::max(ay, by)) + reach);
}

void ellipse(Dc* dc, int left, int top, int right, int bottom) {
    // A box beyond what cairo's fixed-point coordinates hold is left out.
    const int limit = 1 << 20;
    if (canvas.surface == nullptr || right <= left || bottom <= top ||
        !box_within(left, top, right, bottom, -limit, limit)) {
        return;
    }
    cairo_t* cr = context_for(dc->brush->colour);
    cairo_save(cr);
    cairo_translate(cr, (left + right) / 2.0, (top + bottom) / 2.0);
    cairo_scale(cr, (right - left) / 2.0, (bottom - top) / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 6.283185307179586);
    cairo_restore(cr);
    if (!dc->brush->hollow) {
        cairo_fill_preserve(cr);
    }
    if (dc->pen->style != PS_NULL) {
        use_pen(cr, dc->pen);
        cairo_stroke(cr);
    }
    done_with(cr);
    int reach = std::min(dc->pen->width, 1 << 16) / 2 + 1;
    mark_dirty(dc, left - reach, top - reach, right + reach, bottom + reach);
}

// The held strokes as one image: terminals that blank the cells under an image, or mangle
// images that overlap, show the whole picture only when it comes as one.
void flush() {
    Canvas& c = canvas;
    if (!c.pending) {
        return;
    }
    c.pending = false;
    show(c.pending_left, c.pending_top, c.pending_right, c.pending_bottom);
}

void end_shown(Dc* dc) {
    Canvas& c = canvas;
    if (c.surface == nullptr || c.protocol == Protocol::none || dc->dirty_right < dc->dirty_left) {
        return;
    }
    if (!c.pending) {
        c.pending = true;
        c.pending_since = GetTickCount();
        c.pending_left = dc->dirty_left;
        c.pending_top = dc->dirty_top;
        c.pending_right = dc->dirty_right;
        c.pending_bottom = dc->dirty_bottom;
    } else {
        c.pending_left = std::min(c.pending_left, dc->dirty_left);
        c.pending_top = std::min(c.pending_top, dc->dirty_top);
        c.pending_right = std::max(c.pending_right, dc->dirty_right);
        c.pending_bottom = std::max(c.pending_bottom, dc->dirty_bottom);
    }
    join_console_waits();
    // A program that draws on and on without waiting still shows its strokes, a batch at a time.
    if (GetTickCount() - c.pending_since >= held_at_most_ms) {
        flush();
    }
}

}  // namespace raster
}  // namespace paint
}  // namespace platform

#include "movie_text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>

namespace gstengine {

namespace {

// Pixels between the text and the picture's edges.
constexpr int32_t kMargin = 4;
// A picture shows a few lines of text; laying out more for every picture
// would only hold up the movie (a sample may be as long as a file likes).
constexpr size_t kMostDrawnBytes = 4096;

// A text of valid UTF-8, which Pango requires.
std::string validText(const std::string& text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid ? valid : "";
    g_free(valid);
    return result;
}

// The engine's own font map, made at the first text and kept until the
// library ends, on a fontconfig configuration of its own: a font map left
// to find one starts threads that load it, which would still be running,
// or ending on their own, after the movie that drew the first text has
// closed. Movies draw on the thread that calls the engine.
//
// Both go when the library ends (at the process's end: the library stays
// loaded), so that nothing they hold is left behind: the map's list of
// fonts and its matches, and the configuration's patterns, which
// fontconfig links by offsets that a leak checker cannot follow. The map
// gives its configuration up only when told to: being released does not.
// Making the first map also has fontconfig load its process-wide current
// configuration (Pango's start-up does, on a thread of its own); fontconfig
// lets it go too, and loads it again should anyone ask for it later.
class TextFonts {
public:
    TextFonts()
        : m_config(FcInitLoadConfigAndFonts())
        , m_map(pango_cairo_font_map_new())
    {
        if (m_config && PANGO_IS_FC_FONT_MAP(m_map))
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m_map), m_config);
    }
    TextFonts(const TextFonts&) = delete;
    TextFonts& operator=(const TextFonts&) = delete;

    ~TextFonts()
    {
        if (!m_map)
            return;
        if (m_config && PANGO_IS_FC_FONT_MAP(m_map))
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m_map), nullptr);
        g_object_unref(m_map);
        if (m_config)
            FcConfigDestroy(m_config);
        FcConfigSetCurrent(nullptr);
    }

    PangoFontMap* map() const { return m_map; }

private:
    FcConfig* m_config;
    PangoFontMap* m_map;
};

PangoFontMap* fontMap()
{
    static TextFonts fonts;
    return fonts.map();
}

bool parses(const std::string& markup)
{
    return pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

std::string plainMovieText(const std::string& text, bool markup)
{
    std::string valid = validText(text);
    if (!markup)
        return valid;
    char* plain = nullptr;
    if (!pango_parse_markup(valid.c_str(), -1, 0, nullptr, &plain, nullptr, nullptr))
        return valid;
    std::string result = plain ? plain : "";
    g_free(plain);
    return result;
}

void drawMovieText(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const std::string& text, bool markup)
{
    if (!pixels || width <= 0 || height <= 0 || text.empty()
        || stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width))
        return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride);
    cairo_t* context = cairo_create(surface);
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        return;
    }
    PangoContext* fonts = pango_font_map_create_context(fontMap());
    pango_cairo_update_context(context, fonts);
    PangoLayout* layout = pango_layout_new(fonts);
    g_object_unref(fonts);
    PangoFontDescription* font = pango_font_description_from_string("Sans 12");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, std::max(1, width - 2 * kMargin) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    const std::string valid = validText(text.substr(0, kMostDrawnBytes));
    if (markup && parses(valid))
        pango_layout_set_markup(layout, valid.c_str(), -1);
    else
        pango_layout_set_text(layout, valid.c_str(), -1);
    int textWidth = 0;
    int textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    // A text taller than the picture shows its last lines.
    cairo_move_to(context, kMargin, height - kMargin - textHeight);
    pango_cairo_layout_path(context, layout);
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_set_line_width(context, 3);
    cairo_stroke_preserve(context);
    cairo_set_source_rgb(context, 1, 1, 1);
    cairo_fill(context);
    g_object_unref(layout);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

} // namespace gstengine

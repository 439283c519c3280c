/*
 * Turns pictures written as characters into RGBA8 pointer images and hands them out by shape. Each
 * picture is 16 strings of 16 characters, which make expands into a CursorArt together with the
 * hot spot passed beside it. own_cursor_art does this for the nine pictures on its first call,
 * keeps the results in a static table and from then on only looks up the entry for the shape asked
 * for. A new shape therefore needs matching edits in three places: the picture, its make call with
 * the hot spot, and a switch case with the right index.
 */
#include "canvas/canvas_cursor.h"

#include <array>

namespace {

// 16 x 16 pictures: '#' black outline, '.' white fill, ' ' transparent; black and white read on any photo.
// Hot spot (8, 8).
constexpr const char* OPEN_HAND[16] = {
    "       ##       ",
    "   ## #..###    ",
    "  #..##..#..#   ",
    "  #..##..#..#   ",
    "   #..#..#..### ",
    "   #..#..#..#..#",
    " ## #.......#..#",
    "#..##..........#",
    "#...#.........# ",
    " #............# ",
    "  #...........# ",
    "  #..........#  ",
    "   #.........#  ",
    "    #.......#   ",
    "     #......#   ",
    "     #......#   ",
};
// Hot spot (8, 8).
constexpr const char* CLOSED_HAND[16] = {
    "                ",
    "                ",
    "                ",
    "                ",
    "    ## ## ##    ",
    "   #..#..#..##  ",
    "   #........#.# ",
    "    #.........# ",
    "   ##.........# ",
    "  #...........# ",
    "  #...........# ",
    "   #.........#  ",
    "    #........#  ",
    "     #.......#  ",
    "     #.......#  ",
    "                ",
};
// Hot spot (6, 6).
constexpr const char* ZOOM_IN[16] = {
    "    #####       ",
    "  ##.....##     ",
    " #.........#    ",
    " #....#....#    ",
    "#.....#.....#   ",
    "#.....#.....#   ",
    "#...#####...#   ",
    "#.....#.....#   ",
    "#.....#.....#   ",
    " #....#....#    ",
    " #.........#    ",
    "  ##.....####   ",
    "    #####.#..#  ",
    "          #...# ",
    "           #...#",
    "            ### ",
};
// Hot spot (6, 6).
constexpr const char* ZOOM_OUT[16] = {
    "    #####       ",
    "  ##.....##     ",
    " #.........#    ",
    " #.........#    ",
    "#...........#   ",
    "#...........#   ",
    "#...#####...#   ",
    "#...........#   ",
    "#...........#   ",
    " #.........#    ",
    " #.........#    ",
    "  ##.....####   ",
    "    #####.#..#  ",
    "          #...# ",
    "           #...#",
    "            ### ",
};
// Hot spot (7, 8).
constexpr const char* CELL_CROSS[16] = {
    "      ###       ",
    "      #.#       ",
    "      #.#       ",
    "      #.#       ",
    "      #.#       ",
    "  #####.#####   ",
    "  #.........#   ",
    "###.#######.### ",
    "#...#     #...# ",
    "###.#######.### ",
    "  #.........#   ",
    "  #####.#####   ",
    "      #.#       ",
    "      #.#       ",
    "      #.#       ",
    "      ###       ",
};

// Hot spot (8, 7): a turn, the arc's two ends pointing down.
constexpr const char* ALIAS[16] = {
    "                ",
    "                ",
    "      ####      ",
    "    ###..###    ",
    "   ##......##   ",
    "  ##..####..##  ",
    "  #..##  ##..#  ",
    "  #.##    ##.#  ",
    "###.###  ###.###",
    "#.....#  #.....#",
    "##...##  ##...##",
    " ##.##    ##.## ",
    "  ###      ###  ",
    "                ",
    "                ",
    "                ",
};
// Hot spot (8, 8).
constexpr const char* RESIZE_NWSE[16] = {
    "#######         ",
    "#.....#         ",
    "#....##         ",
    "#...##          ",
    "#..#.##         ",
    "#.###.##        ",
    "### ##.##       ",
    "     ##.##      ",
    "      ##.##     ",
    "       ##.## ###",
    "        ##.###.#",
    "         ##.#..#",
    "          ##...#",
    "         ##....#",
    "         #.....#",
    "         #######",
};
// Hot spot (7, 8).
constexpr const char* RESIZE_NESW[16] = {
    "         #######",
    "         #.....#",
    "         ##....#",
    "          ##...#",
    "         ##.#..#",
    "        ##.###.#",
    "       ##.## ###",
    "      ##.##     ",
    "     ##.##      ",
    "### ##.##       ",
    "#.###.##        ",
    "#..#.##         ",
    "#...##          ",
    "#....##         ",
    "#.....#         ",
    "#######         ",
};

// Hot spot (8, 8): the four-way arrow of a move (the toolkit's own falls back to the plain arrow on this
// window system library).
constexpr const char* MOVE[16] = {
    "      ####      ",
    "     ##..##     ",
    "    ##....##    ",
    "    #......#    ",
    "  #####..#####  ",
    " ##.# #..# #.## ",
    "##..###..###..##",
    "#..............#",
    "#..............#",
    "##..###..###..##",
    " ##.# #..# #.## ",
    "  #####..#####  ",
    "    #......#    ",
    "    ##....##    ",
    "     ##..##     ",
    "      ####      ",
};

// The array reference rejects a table declared with another number of rows at compile time, but
// neither the row lengths nor the hot spot are checked. Each row must hold 16 characters, because
// indices 0 to 15 are read whatever the string's length: a 15-character row would turn its
// terminator into a black pixel, and a shorter one would be read past its end.
CursorArt make(const char* const (&rows)[16], int hot_x, int hot_y) {
  CursorArt a;
  a.width = 16;
  a.height = 16;
  a.hot_x = hot_x;
  a.hot_y = hot_y;
  // 1024 bytes is the exact final size, so the inserts below never reallocate.
  a.rgba.reserve(16 * 16 * 4);
  // Rows go top to bottom without padding, so pixel (x, y) starts at byte (y * 16 + x) * 4. The
  // hot spot (6, 6) of ZOOM_IN is at byte 408; its character is '#', giving 0, 0, 0, 255.
  for (const char* row : rows)
    for (int x = 0; x < 16; ++x) {
      const char c = row[x];
      // Anything but '.' gets colour 0, so a mistyped character shows as opaque black. A space
      // gets colour 0 as well, which with alpha 0 makes the bytes the same for straight and
      // premultiplied alpha.
      const uint8_t v = c == '.' ? 255 : 0;
      const uint8_t alpha = c == ' ' ? 0 : 255;
      a.rgba.insert(a.rgba.end(), {v, v, v, alpha});
    }
  return a;
}

}  // namespace

// The pointer leads into the static table: it stays valid until the program exits, is the same on
// each call for a shape, and must not be freed by the caller.
const CursorArt* own_cursor_art(CanvasCursor cursor) {
  // The order here must match the indices in the switch below; nothing else ties a picture to its
  // shape. Leaving out an entry would still compile and leave an empty CursorArt of width 0 at the
  // end.
  static const std::array<CursorArt, 9> arts{make(OPEN_HAND, 8, 8),  make(CLOSED_HAND, 8, 8), make(ZOOM_IN, 6, 6),
                                             make(ZOOM_OUT, 6, 6),   make(CELL_CROSS, 7, 8),  make(ALIAS, 8, 7),
                                             make(RESIZE_NWSE, 8, 8), make(RESIZE_NESW, 7, 8), make(MOVE, 8, 8)};
  switch (cursor) {
    case CanvasCursor::OpenHand: return &arts[0];
    case CanvasCursor::ClosedHand: return &arts[1];
    case CanvasCursor::ZoomIn: return &arts[2];
    case CanvasCursor::ZoomOut: return &arts[3];
    case CanvasCursor::CellCross: return &arts[4];
    case CanvasCursor::Alias: return &arts[5];
    case CanvasCursor::ResizeNWSE: return &arts[6];
    case CanvasCursor::ResizeNESW: return &arts[7];
    case CanvasCursor::Move: return &arts[8];
    default: return nullptr;
  }
}

/*
 * Exercises tiles, the 256 x 256 reference-counted sample buffers, and the rasters made of them. A
 * write through make_mut, tile_mut or pixel_mut goes in place when the buffer has one holder and
 * to a new buffer when it has several. Identity, fingerprints, memory counts and the resize cache
 * rest on that rule, so the tests compare buffers as often as samples. Conversions and per-tile
 * maps must keep the source's sharing, and samples in a tile beyond the image's edge, the margin,
 * must not reach image reads. Live byte counts, freed buffers and the cache are process-wide, so
 * tests that use them take a baseline, trim or clear first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "raster/raster.h"
#include "raster/raster_hash.h"
#include "support/resident_pages.h"

namespace {

TEST(Tile, MakeMutOnUnsharedTileKeepsBuffer) {
  Tile<uint16_t> t = Tile<uint16_t>::filled(7);
  uint64_t id = t.identity();
  uint16_t* p = t.make_mut();
  p[0] = 9;
  EXPECT_EQ(t.identity(), id);
  EXPECT_EQ(t[0], 9);
}

// After the write each handle is the only holder of its buffer, and b is still on the old one. The
// copy has to bring over the elements that are not written, which a[6] shows.
TEST(Tile, MakeMutOnSharedTileCopiesAndLeavesOtherHolder) {
  Tile<Rgba16> a = Tile<Rgba16>::filled({1, 2, 3, 4});
  Tile<Rgba16> b = a;
  a.make_mut()[5] = {9, 9, 9, 9};
  EXPECT_FALSE(a.same_buffer(b));
  EXPECT_EQ(b[5], (Rgba16{1, 2, 3, 4}));
  EXPECT_EQ(a[5], (Rgba16{9, 9, 9, 9}));
  EXPECT_EQ(a[6], (Rgba16{1, 2, 3, 4}));
  EXPECT_EQ(b.strong_count(), 1u);
}

// A weak handle does not force a copy, but it must not see changed samples either. The samples
// stay at the same address while the weak handle loses its tile, so anything remembered through it
// counts as gone after the first write.
TEST(Tile, MakeMutWithOnlyWeakObserversMovesSamplesAndWeakSeesItGone) {
  Tile<float> t = Tile<float>::filled(0.5f);
  const float* before = t.data();
  WeakTile<float> w(t);
  EXPECT_TRUE(w.refers_to(t));
  EXPECT_EQ(t.weak_count(), 1u);
  float* p = t.make_mut();
  EXPECT_EQ(p, before) << "samples are moved, not copied";
  EXPECT_FALSE(w.alive());
  EXPECT_FALSE(w.refers_to(t));
  EXPECT_EQ(t.weak_count(), 0u);
}

TEST(Tile, LiveBytesFollowBuffers) {
  size_t before = tile_detail::live_tile_bytes();
  {
    Tile<RgbaF32> t = Tile<RgbaF32>::filled({1, 1, 1, 1});
    Tile<RgbaF32> u = t;
    // The second handle u adds no bytes, because both refer to one buffer.
    EXPECT_EQ(tile_detail::live_tile_bytes(), before + Tile<RgbaF32>::BYTES);
    WeakTile<RgbaF32> w(t);
    // Now u gets a buffer of its own and the count rises by one tile. At the end of the block both
    // are freed and the count must return to where it started.
    u.make_mut();
    EXPECT_EQ(tile_detail::live_tile_bytes(), before + 2 * Tile<RgbaF32>::BYTES);
  }
  EXPECT_EQ(tile_detail::live_tile_bytes(), before);
}

// Buffers written whole lie side by side in ranges of huge pages: each one freed goes back to the system on its
// own, and neither that nor a buffer made in its place may touch a neighbour's samples. Both sizes that share a
// range (8 and 16 bytes an element) are checked.
template <class T>
void neighbours_stay_whole(T (*pattern)(size_t tile, size_t k)) {
  std::vector<Tile<T>> tiles;
  // Fills the tile completely, so the uninitialised buffers used below never have an unwritten
  // sample read. The seed need not equal the tile's index, which lets a second round be told from
  // the first.
  auto write = [&](size_t i, size_t seed) {
    T* p = tiles[i].make_mut();
    for (size_t k = 0; k < TILE_SAMPLES; ++k) p[k] = pattern(seed, k);
  };
  auto intact = [&](size_t i, size_t seed) {
    const T* p = tiles[i].data();
    // Looking at each 97th element keeps the check quick. That stride does not land on the last
    // element, so it is tested separately below: the end of a buffer is where a neighbour would
    // spill over.
    for (size_t k = 0; k < TILE_SAMPLES; k += 97)
      if (!(p[k] == pattern(seed, k))) return false;
    return p[TILE_SAMPLES - 1] == pattern(seed, TILE_SAMPLES - 1);
  };
  // Buffers left over from earlier tests would otherwise be handed out again instead of new ones
  // being made.
  tile_detail::trim_recycled_tiles();
  for (size_t i = 0; i < 24; ++i) {
    // Both ways of getting a buffer that is written whole are mixed: one starts uninitialised, the
    // other is copied from existing samples.
    tiles.push_back(i % 3 == 0 ? Tile<T>::uninitialized() : Tile<T>::copy_of(Tile<T>::filled(pattern(0, 0)).data()));
    write(i, i);
  }
  // Freeing each second tile leaves a live one between the gaps.
  for (size_t i = 0; i < tiles.size(); i += 2) tiles[i] = Tile<T>();
  tile_detail::trim_recycled_tiles();  // the freed buffers back to the system
  for (size_t i = 1; i < tiles.size(); i += 2) ASSERT_TRUE(intact(i, i)) << "tile " << i;
  for (size_t i = 0; i < tiles.size(); i += 2) {
    tiles[i] = Tile<T>::uninitialized();
    // The new seeds differ from the first round, so stale samples cannot pass: at the end tile 4
    // must hold pattern 104 and tile 5 still pattern 5.
    write(i, 100 + i);
  }
  for (size_t i = 0; i < tiles.size(); ++i) ASSERT_TRUE(intact(i, i % 2 ? i : 100 + i)) << "tile " << i;
}

TEST(Tile, BuffersGivenBackLeaveTheirNeighboursWhole) {
  // The pattern carries both the tile number and the element number, so samples from another tile
  // or another position do not match.
  neighbours_stay_whole<Rgba16>([](size_t t, size_t k) {
    return Rgba16{uint16_t(t), uint16_t(k), uint16_t(k >> 16), uint16_t(0xA5A5 ^ t)};
  });
  neighbours_stay_whole<RgbaF32>([](size_t t, size_t k) {
    return RgbaF32{float(t), float(k & 0xFFFF), 0.5f, float(k >> 16)};
  });
}

// A raster smaller than a tile (a small layer on a small canvas) is written in a few rows of its tile; the memory
// it takes must follow those rows, not the whole 256 x 256 buffer, and reading the rest must not add to it.
TEST(Tile, ASmallRasterHoldsMemoryForItsRowsOnly) {
  const size_t page = test_support::page_bytes();
  struct Case {
    uint64_t w, h;
  } cases[] = {{8, 8}, {64, 64}, {256, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    // No freed buffers to hand out: a recycled one is cleared whole and so resident whole.
    tile_detail::trim_recycled_tiles();
    RasterRgba16 r = RasterRgba16::zeroed(c.w, c.h);
    ASSERT_EQ(r.tiles.size(), 1u);
    // Gives the raster a zero tile of its own. The process-wide zero tile is shared, and the first
    // write would replace it with a copy.
    r.set_tile(0, Tile<Rgba16>::filled(Rgba16{}));
    for (uint64_t y = 0; y < c.h; ++y)
      for (uint64_t x = 0; x < c.w; ++x) r.pixel_mut(x, y) = Rgba16{1, 2, 3, 65535};
    // Rows lie a full tile width apart however narrow the image is: 256 * 8 = 2048 bytes. With
    // 4096-byte pages 8 rows touch 4 pages and 64 rows touch 32, whatever the width.
    const size_t row_bytes = TILE_SIDE * sizeof(Rgba16);
    const size_t written_pages = (c.h * row_bytes + page - 1) / page;
    // These reads stand before the page count on purpose, so that pages they bring in would be
    // counted against the limit.
    EXPECT_FALSE(uniform_tile_value(r.tiles[0].data()).has_value());
    EXPECT_EQ(r.pixel_at(c.w - 1, c.h - 1), (Rgba16{1, 2, 3, 65535}));
    EXPECT_EQ(r.tiles[0][TILE_SAMPLES - 1], Rgba16{}) << "the margin reads as zero";
    // One page more than the written rows need is accepted.
    EXPECT_LE(test_support::resident_pages(r.tiles[0].data(), Tile<Rgba16>::BYTES), written_pages + 1);
  }
}

// Zeroed rasters of different sizes start from one common buffer: 1000 x 600 needs 4 x 3 = 12
// tiles and none of them takes memory of its own. A write must therefore never reach that buffer.
// A default-made raster can be read at (0, 0) as well.
TEST(Raster, ZeroedRasterSharesTheProcessZeroTile) {
  RasterRgba16 a = RasterRgba16::zeroed(1000, 600), b = RasterRgba16::zeroed(8, 8);
  ASSERT_EQ(a.tiles.size(), 12u);
  for (const auto& t : a.tiles) EXPECT_TRUE(t.same_buffer(b.tiles[0]));
  EXPECT_EQ(a.pixel_at(999, 599), Rgba16{});
  a.pixel_mut(999, 599) = Rgba16{5, 5, 5, 5};
  EXPECT_EQ(b.pixel_at(7, 7), Rgba16{}) << "writing unshares the zero tile";
  EXPECT_EQ(RasterRgba16{}.pixel_at(0, 0), Rgba16{});
}

// The grid is the size divided by 256 and rounded up, but at least 1 x 1: even a 0 x 0 raster owns
// a tile. One column past 256 is enough for a second tile.
TEST(Raster, GeometryAndConstantSharing) {
  struct Case {
    uint64_t w, h, tx, ty;
  } cases[] = {{0, 0, 1, 1}, {256, 256, 1, 1}, {257, 256, 2, 1}, {1000, 1000, 4, 4}, {1, 513, 1, 3}};
  for (const Case& c : cases) {
    RasterU16 r = RasterU16::new_constant_plane(c.w, c.h, 65535);
    EXPECT_EQ(r.tiles_x, c.tx) << c.w;
    EXPECT_EQ(r.tiles_y, c.ty) << c.h;
    EXPECT_EQ(r.tiles.size(), c.tx * c.ty);
    for (const auto& t : r.tiles) EXPECT_TRUE(t.same_buffer(r.tiles[0]));
  }
}

TEST(Raster, CopyOnWriteLeavesOtherRastersAndTilesAlone) {
  RasterU16 r = RasterU16::new_constant_plane(1000, 1000, 65535);
  RasterU16 copy = r;
  // In the 4 x 4 grid tile 5 is column 1, row 1, so its element 0 is pixel (256, 256). The other
  // 15 tiles must stay on the common buffer.
  r.tile_mut(5)[0] = 1;
  EXPECT_EQ(r.pixel_at(256, 256), 1);
  EXPECT_EQ(copy.pixel_at(256, 256), 65535);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 5) continue;
    EXPECT_TRUE(r.tiles[i].same_buffer(r.tiles[0]));
  }
  EXPECT_FALSE(r.tiles[5].same_buffer(r.tiles[0]));
  EXPECT_NE(r.fingerprint(), copy.fingerprint());
}

TEST(Raster, PixelWriteGoesThroughTheRightTileAndElement) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(300, 300, {});
  r.pixel_mut(299, 258) = {1, 2, 3, 4};
  // (299, 258) falls in tile column 1 and row 1 of a 2 x 2 grid, which is tile 3. Inside it the
  // position is column 299 - 256 = 43 and row 258 - 256 = 2, and the element is row * 256 +
  // column.
  EXPECT_EQ(r.tiles[3][(2 << 8) | 43], (Rgba16{1, 2, 3, 4}));
}

// Right and bottom are exclusive, and tiles come in row order. An empty rectangle gives nothing,
// one that runs past the image is cut to the grid, and one that begins at column 1024, past the
// fourth tile, gives nothing.
TEST(Raster, TilesInRect) {
  RasterU16 r = RasterU16::new_constant_plane(1000, 1000, 0);
  struct Case {
    PixelRect rect;
    std::vector<size_t> want;
  } cases[] = {
      {{0, 0, 0, 10}, {}},
      {{250, 250, 262, 262}, {0, 1, 4, 5}},
      {{900, 0, 100000, 1}, {3}},
      {{1024, 0, 1200, 10}, {}},
      {{0, 999, 1, 5000}, {12}},
  };
  for (const Case& c : cases) EXPECT_EQ(r.tiles_in_rect(c.rect), c.want);
  RasterU16 empty = RasterU16::new_constant_plane(0, 0, 0);
  // The one tile of a 0 x 0 raster is still reported.
  EXPECT_EQ(empty.tiles_in_rect({0, 0, 10, 10}), (std::vector<size_t>{0}));
}

TEST(Raster, ShareTileFromNeedsTheSameSize) {
  RasterU16 a = RasterU16::new_constant_plane(100, 100, 1);
  RasterU16 b = RasterU16::new_constant_plane(100, 101, 2);
  RasterU16 c = RasterU16::new_constant_plane(100, 100, 3);
  // Both rasters have a single tile, so index 0 is valid in each. One row of difference in height
  // is enough for the call to do nothing.
  a.share_tile_from(b, 0);
  EXPECT_EQ(a.pixel_at(0, 0), 1);
  a.share_tile_from(c, 0);
  EXPECT_TRUE(a.tiles[0].same_buffer(c.tiles[0]));
}

TEST(Raster, ReadRowAndVectorsSkipTheMargin) {
  // The margin is filled with -1, a value no image pixel has, so a margin sample that slips into a
  // row is noticed. At 300 wide, a row is joined from 256 pixels of one tile and 44 of the next.
  RasterRgbaF32 r = from_fn<RgbaF32>(300, 3, {-1, -1, -1, -1}, [](uint64_t x, uint64_t y) {
    return RgbaF32{float(x), float(y), 0, 1};
  });
  std::vector<RgbaF32> row(300);
  read_tile_row(r, 2, row.data());
  for (uint64_t x = 0; x < 300; ++x) EXPECT_EQ(row[x].r, float(x));
  RasterU16 p = from_fn<uint16_t>(300, 2, 0, [](uint64_t x, uint64_t y) { return uint16_t(x + 1000 * y); });
  std::vector<uint16_t> v = p.to_gray16_vec();
  ASSERT_EQ(v.size(), 600u);
  // Rows follow each other without padding: element 299 ends row 0, 300 is pixel (0, 1) with value
  // 1000, and 599 is pixel (299, 1) with 299 + 1000.
  EXPECT_EQ(v[299], 299);
  EXPECT_EQ(v[300], 1000);
  EXPECT_EQ(v[599], 1299);
}

TEST(Raster, FingerprintFollowsTileIdentity) {
  RasterU16 a = RasterU16::new_constant_plane(0, 0, 0);
  RasterU16 b = a;
  EXPECT_EQ(a.fingerprint(), b.fingerprint());
  RasterU16 c = RasterU16::new_constant_plane(0, 0, 0);
  EXPECT_NE(a.fingerprint(), c.fingerprint()) << "a new buffer is a new identity";
  RasterU16 big = RasterU16::new_constant_plane(600, 600, 0);
  RasterU16 big2 = big;
  uint64_t f = big.fingerprint();
  big.tile_mut(4)[0] = 5;  // copy-on-write of a shared tile
  EXPECT_NE(big.fingerprint(), f);
  EXPECT_EQ(big2.fingerprint(), f);
  // In-place writes to an unshared tile keep it.
  uint64_t g = big.fingerprint();
  // The sample changes from 0 to 6 and the fingerprint does not move. Equal fingerprints therefore
  // mean the same buffers, not the same samples, once an unshared tile has been written in place.
  big.tile_mut(4)[1] = 6;
  EXPECT_EQ(big.fingerprint(), g);
}

TEST(Raster, FingerprintOfFreedBuffersIsNeverReused) {
  // Allocate and free many rasters: a reused address must not give back an earlier fingerprint.
  std::vector<uint64_t> seen;
  for (int i = 0; i < 50; ++i) {
    // Each raster dies at the end of its round, which gives the allocator the chance to hand out
    // the same address again.
    RasterU16 r = RasterU16::new_constant_plane(10, 10, uint16_t(i));
    seen.push_back(r.fingerprint());
  }
  std::sort(seen.begin(), seen.end());
  // After sorting, equal values would be neighbours, and unique returns the end only if there were
  // none.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(Raster, SipHash13KnownAnswer) {
  // Reference values from an independent SipHash-1-3 with both keys 0 (the runtime hash of a scripting
  // language that uses it, with its seed fixed at 0).
  uint8_t msg[64];
  for (int i = 0; i < 64; ++i) msg[i] = uint8_t(i);
  // SipHash takes its input in 8-byte words. 15 bytes leave a partial last word and 64 bytes leave
  // none, so both endings are covered.
  EXPECT_EQ(raster_detail::siphash13(msg, 15), 0xf30eb725bb91c9eaull);
  EXPECT_EQ(raster_detail::siphash13(msg, 64), 0x75e05fd5bbc870c6ull);
}

TEST(Raster, ConcurrentWritersNeverChangeOtherHolders) {
  RasterRgba16 base = RasterRgba16::filled_rgba16(1024, 1024, {1, 1, 1, 1});
  // The eight copies and the base start out on one single buffer, so the first write in each
  // thread has to unshare while other threads do the same. Each thread touches only its own
  // raster; only the holder count of the buffer is common to them.
  std::vector<RasterRgba16> copies(8, base);
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&, k] {
      for (int rep = 0; rep < 50; ++rep)
        for (size_t t = 0; t < copies[k].tiles.size(); ++t) copies[k].tile_mut(t)[rep] = {uint16_t(k), 0, 0, 0};
    });
  }
  // The base is read only after the threads have ended. Its tiles must still hold 1 and still be
  // one shared buffer, and each copy must show its own thread's number.
  for (auto& t : threads) t.join();
  for (const auto& t : base.tiles) EXPECT_EQ(t[0], (Rgba16{1, 1, 1, 1}));
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(copies[k].pixel_at(0, 0).r, k);
    EXPECT_FALSE(copies[k].tiles[0].same_buffer(base.tiles[0]));
  }
  for (const auto& t : base.tiles) EXPECT_TRUE(t.same_buffer(base.tiles[0]));
}

// 6000 x 4000 takes 24 x 16 = 384 tiles but starts as one buffer. Asking for tile 3 of b and tile
// 100 of c makes one new buffer each, even without a write. Since c was copied from b after its
// change, c alone already refers to the three buffers.
TEST(Raster, MemoryIsCountedOverDistinctTiles) {
  RasterRgba16 a = RasterRgba16::filled_rgba16(6000, 4000, {});
  RasterRgba16 b = a;
  b.tile_mut(3);
  RasterRgba16 c = b;
  c.tile_mut(100);
  TileCensus census;
  census.add(a);
  census.add(b);
  census.add(c);
  EXPECT_EQ(census.distinct_tiles(), 3u);
  EXPECT_EQ(census.bytes(), 3u * Tile<Rgba16>::BYTES);
  EXPECT_EQ(c.distinct_tile_bytes(), 3u * Tile<Rgba16>::BYTES);
}

// ------------------------------------------------------------------------------------------------------------

TEST(DistinctMaps, ConstantRasterStaysOneTile) {
  RasterRgbaF32 f = RasterRgbaF32::filled_rgba_f32(1000, 1000, {0.5f, 0.25f, 1.0f, 1.0f});
  RasterRgba16 r = to_rgba16(f);
  ASSERT_EQ(r.tiles.size(), 16u);
  // The 16 source tiles share one buffer, and the converted raster must share in the same way
  // instead of holding 16 equal results.
  for (const auto& t : r.tiles) EXPECT_TRUE(t.same_buffer(r.tiles[0]));
  EXPECT_EQ(r.pixel_at(999, 999), (Rgba16{32768, 16384, 65535, 65535}));
}

// Sharing follows buffers, not contents. Tile 1 equals tile 2 in value but has its own buffer, so
// their results stay apart; tiles 0 and 3 share one buffer and so must their results.
TEST(DistinctMaps, SharingIsKeptExactlyAsInTheSource) {
  RasterRgbaF32 f = RasterRgbaF32::filled_rgba_f32(512, 512, {0, 0, 0, 1});
  f.set_tile(1, Tile<RgbaF32>::filled({0, 0, 0, 1}));  // same contents, own buffer
  f.set_tile(0, Tile<RgbaF32>::filled({1, 0, 0, 1}));
  f.tiles[3] = f.tiles[0];
  RasterRgba16 r = to_rgba16(f);
  EXPECT_TRUE(r.tiles[0].same_buffer(r.tiles[3]));
  EXPECT_FALSE(r.tiles[1].same_buffer(r.tiles[2]));
  EXPECT_FALSE(r.tiles[0].same_buffer(r.tiles[1]));
}

TEST(DistinctMaps, QuantisationAndExactDivision) {
  const float nan = std::nanf("");
  struct Case {
    float in;
    uint16_t out;
  } cases[] = {{1.5f, 65535}, {-0.2f, 0}, {0.5f, 32768}, {nan, 0}, {1.0f, 65535}, {0.0f, 0}};
  for (const Case& c : cases) {
    RasterRgba16 r = to_rgba16(RasterRgbaF32::filled_rgba_f32(1, 1, {c.in, c.in, c.in, c.in}));
    EXPECT_EQ(r.pixel_at(0, 0).r, c.out) << c.in;
  }
  RasterRgbaF32 back = to_rgba_f32(RasterRgba16::filled_rgba16(1, 1, {65535, 32768, 0, 1}));
  EXPECT_EQ(back.pixel_at(0, 0).r, 1.0f);
  // The way back is a true division by 65535, so 32768 gives slightly more than 0.5, and the
  // comparison is exact.
  EXPECT_EQ(back.pixel_at(0, 0).g, 32768.0f / 65535.0f);
}

// Whole tiles go through the wide lanes: every lane must give what the one-value rules give, at the awkward
// values (NaN, infinities, -0, subnormals, the rounding boundaries and either side of them) and at every 16-bit value.
TEST(DistinctMaps, WholeTileConversionsMatchTheOneValueRules) {
  std::vector<float> awkward = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, -0.0f, 0.0f, 1e-45f, -1e-45f,
                                1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 2.0f, -1.0f, 65535.0f};
  for (uint32_t k = 0; k < 65535; k += 97) {
    // The point halfway between k and k + 1 on the 16-bit scale, where rounding changes its
    // answer. It is tested together with the next float on either side.
    const float edge = (static_cast<float>(k) + 0.5f) / 65535.0f;
    awkward.insert(awkward.end(), {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 1.0f)});
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-0.1f, 1.1f);
  RasterRgbaF32 f = from_fn<RgbaF32>(256, 256, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    float v[4];
    for (int c = 0; c < 4; ++c) {
      // Counts channel values, four to a pixel, so the awkward list fills the first pixels and
      // random values the rest. The boundary values come in threes against four channels, so each
      // kind falls in each channel over time.
      const size_t i = ((y * 256 + x) * 4 + static_cast<uint64_t>(c));
      v[c] = i < awkward.size() ? awkward[i] : any(rng);
    }
    return RgbaF32{v[0], v[1], v[2], v[3]};
  });
  RasterRgba16 q = to_rgba16(f);
  for (uint64_t y = 0; y < 256; ++y)
    for (uint64_t x = 0; x < 256; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(q.pixel_at(x, y)[c], quantize16(f.pixel_at(x, y)[c])) << x << "," << y << " lane " << c;

  RasterRgba16 all = from_fn<Rgba16>(256, 256, Rgba16{}, [](uint64_t x, uint64_t y) {
    // y * 256 + x runs through 0..65535 once over the tile. Green runs the other way, so
    // neighbouring channels hold different values.
    const uint16_t v = static_cast<uint16_t>(y * 256 + x);
    return Rgba16{v, static_cast<uint16_t>(65535 - v), v, v};
  });
  RasterRgbaF32 back = to_rgba_f32(all);
  for (uint64_t y = 0; y < 256; ++y)
    for (uint64_t x = 0; x < 256; ++x) {
      const Rgba16 p = all.pixel_at(x, y);
      const RgbaF32 b = back.pixel_at(x, y);
      ASSERT_EQ(b.r, unorm16(p.r));
      ASSERT_EQ(b.g, unorm16(p.g));
    }
}

TEST(DistinctMaps, ChangedTilesWithNoChangeKeepIdentity) {
  RasterU16 r = from_fn<uint16_t>(700, 300, 0, [](uint64_t x, uint64_t) { return uint16_t(x); });
  // An empty answer from the function means the tile is kept. The equal fingerprint shows that the
  // same buffers came through.
  RasterU16 same = map_changed_tiles(r, [](const Tile<uint16_t>&) { return std::optional<Tile<uint16_t>>{}; });
  EXPECT_EQ(same.fingerprint(), r.fingerprint());
  RasterU16 some = map_changed_tiles(r, [&](const Tile<uint16_t>& t) -> std::optional<Tile<uint16_t>> {
    // The function is handed the raster's own tile handles, so it can recognise tile 1 by its
    // buffer.
    if (t.same_buffer(r.tiles[1])) return Tile<uint16_t>::filled(9);
    return std::nullopt;
  });
  EXPECT_TRUE(some.tiles[0].same_buffer(r.tiles[0]));
  EXPECT_EQ(some.pixel_at(300, 0), 9);
}

TEST(DistinctMaps, PairsIgnoreASecondRasterOfAnotherSize) {
  RasterRgba16 main = RasterRgba16::filled_rgba16(300, 300, {1, 2, 3, 400});
  // One row taller, yet with the same 2 x 2 grid. The sizes in pixels are compared, not the grids,
  // so the function must get a null second tile each time.
  RasterRgba16 other = RasterRgba16::filled_rgba16(300, 301, {});
  int with_second = 0;
  RasterRgba16 k = map_distinct_tile_pairs<Rgba16>(main, &other, [&](const Tile<Rgba16>& m, const Tile<Rgba16>* s) {
    if (s) ++with_second;
    return blank_k_tile(m, s);
  });
  EXPECT_EQ(with_second, 0);
  EXPECT_EQ(k.pixel_at(299, 299), (Rgba16{65535, 65535, 65535, 400}));
  for (const auto& t : k.tiles) EXPECT_TRUE(t.same_buffer(k.tiles[0]));
}

TEST(UniformTiles, MergesPerValueAndRespectsTheMargin) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(2560, 256, {});
  // Ten separate buffers with equal contents, which the call has to bring down to one.
  for (size_t i = 0; i < 10; ++i) r.set_tile(i, Tile<Rgba16>::filled({}));
  share_uniform_tiles(r);
  for (size_t i = 1; i < 10; ++i) EXPECT_TRUE(r.tiles[i].same_buffer(r.tiles[0]));

  // 20 distinct values then a second copy of each: only the first 16 values become representatives.
  RasterU16 p = RasterU16::new_constant_plane(256 * 40, 256, 0);
  for (size_t i = 0; i < 40; ++i) p.set_tile(i, Tile<uint16_t>::filled(uint16_t(i % 20 + 1)));
  share_uniform_tiles(p);
  // Tile 35 holds 16, the last value with a representative, and joins tile 15. Tile 36 holds 17
  // and stays apart from tile 16, although the two are equal.
  for (size_t i = 20; i < 40; ++i) EXPECT_EQ(p.tiles[i].same_buffer(p.tiles[i - 20]), i - 20 < 16) << i;

  // An edge tile whose margin differs from its image part is not uniform.
  RasterU16 e = RasterU16::new_constant_plane(300, 10, 5);
  Tile<uint16_t> edge = Tile<uint16_t>::filled(5);
  edge.make_mut()[255] = 6;  // row 0, x = 511: margin of the second tile
  e.set_tile(1, edge);
  e.set_tile(0, Tile<uint16_t>::filled(5));
  share_uniform_tiles(e);
  // Within the 300 x 10 image both tiles are plain 5. Merging them would still change the sample
  // in the margin, so the whole tile decides.
  EXPECT_FALSE(e.tiles[1].same_buffer(e.tiles[0]));
}

// Uniformity is judged by comparing samples. NaN is not equal even to itself, so a tile full of it
// has no uniform value; 0 and -0 compare equal, so a tile that mixes them does have one.
TEST(UniformTiles, NaNIsNeverUniformAndZeroEqualsNegativeZero) {
  const float nan = std::nanf("");
  EXPECT_FALSE(uniform_tile_value(Tile<RgbaF32>::filled({nan, nan, nan, nan}).data()).has_value());
  Tile<float> z = Tile<float>::filled(0.0f);
  z.make_mut()[10] = -0.0f;
  EXPECT_TRUE(uniform_tile_value(z.data()).has_value());
}

TEST(UniformTiles, AnswersPerHandleTestingEachBufferOnce) {
  Tile<uint16_t> a = Tile<uint16_t>::filled(7), b = Tile<uint16_t>::filled(1);
  b.make_mut()[9] = 2;
  // Answers stand in the order of the handles passed in, and a handle given twice gets its answer
  // twice.
  std::vector<UniformAnswer> ans = uniform_tile_values({a, b, a});
  ASSERT_EQ(ans.size(), 3u);
  EXPECT_TRUE(ans[0].uniform);
  EXPECT_EQ(ans[0].value, 7);
  EXPECT_FALSE(ans[1].uniform);
  EXPECT_TRUE(ans[2].uniform);
}

// ------------------------------------------------------------------------------------------------------------


TEST(ResizedRasterCache, HitsMissesAfterWritesAndPrunes) {
  // The cache outlives a single test, so entries from an earlier one could change the hits and the
  // size expected here.
  ResizedRasterCache::clear();
  RasterRgba16 src = RasterRgba16::filled_rgba16(600, 600, {1, 1, 1, 1});
  // The temporary handle is gone after this call, which leaves src as the sole owner of the buffer
  // in tile 4. The write further down depends on that.
  src.set_tile(4, Tile<Rgba16>::filled({2, 2, 2, 2}));
  RasterRgba16 small = RasterRgba16::filled_rgba16(60, 60, {3, 3, 3, 3});
  ResizedRasterCache::insert(src.tiles, 60, 60, small);
  auto hit = ResizedRasterCache::lookup(src.tiles, 60, 60);
  ASSERT_TRUE(hit.has_value());
  // Equal fingerprints show that the hit hands back the stored raster's own buffers.
  EXPECT_EQ(hit->fingerprint(), small.fingerprint());
  // The key is the source tiles together with the target size, so 61 x 60 misses. A source of
  // another sample type misses as well.
  EXPECT_FALSE(ResizedRasterCache::lookup(src.tiles, 61, 60).has_value());
  EXPECT_FALSE(ResizedRasterCache::lookup<uint16_t>(RasterU16::new_constant_plane(600, 600, 0).tiles, 60, 60));

  // Tile 4 is held only by src and the cache's weak handle: a write moves it, and the lookup misses.
  src.tile_mut(4)[0] = {9, 9, 9, 9};
  EXPECT_FALSE(ResizedRasterCache::lookup(src.tiles, 60, 60).has_value());
  // The old entry is pruned by the next insert, since no raster holds its buffer any more.
  RasterRgba16 other = RasterRgba16::filled_rgba16(10, 10, {});
  // Inserting for an unrelated source leaves exactly one entry: the new one is in and the dead one
  // is out.
  ResizedRasterCache::insert(other.tiles, 5, 5, RasterRgba16::filled_rgba16(5, 5, {}));
  EXPECT_EQ(ResizedRasterCache::size(), 1u);
  ResizedRasterCache::clear();
  EXPECT_EQ(ResizedRasterCache::size(), 0u);
}

TEST(ResizedRasterCache, KeepsEightMostRecentAndReplacesTheSameKey) {
  ResizedRasterCache::clear();
  // The sources stay alive for the whole test. An entry whose source buffers are gone may be
  // pruned, which would blur the count of eight.
  std::vector<RasterU16> sources;
  for (int i = 0; i < 9; ++i) sources.push_back(RasterU16::new_constant_plane(300, 300, uint16_t(i)));
  for (int i = 0; i < 9; ++i)
    ResizedRasterCache::insert(sources[i].tiles, 30, 30, RasterU16::new_constant_plane(30, 30, uint16_t(i)));
  EXPECT_EQ(ResizedRasterCache::size(), 8u);
  // The ninth insert pushed out the oldest entry, source 0, and the other eight still give their
  // own values.
  EXPECT_FALSE(ResizedRasterCache::lookup(sources[0].tiles, 30, 30).has_value());
  for (int i = 1; i < 9; ++i) EXPECT_EQ(ResizedRasterCache::lookup(sources[i].tiles, 30, 30)->pixel_at(0, 0), i);
  // The same tiles and the same size form the same key, so the stored raster changes to 99 and the
  // size stays at 8.
  ResizedRasterCache::insert(sources[8].tiles, 30, 30, RasterU16::new_constant_plane(30, 30, 99));
  EXPECT_EQ(ResizedRasterCache::size(), 8u);
  EXPECT_EQ(ResizedRasterCache::lookup(sources[8].tiles, 30, 30)->pixel_at(0, 0), 99);
  ResizedRasterCache::clear();
}

}  // namespace

#if defined(KESTRAVA_CHECKED)
// 300 x 300 has a 2 x 2 grid: column 600 falls in tile column 2, where only 0 and 1 exist, and
// tile index 4 is one past the last. The death check runs the call in a child process and matches
// the text it prints, so the messages must keep these words.
TEST(RasterDeathTest, IndicesOutsideTheGridAreCaughtInCheckedBuilds) {
  RasterU16 r = RasterU16::new_constant_plane(300, 300, 0);
  EXPECT_DEATH(r.pixel_at(600, 0), "outside the raster's tile grid");
  EXPECT_DEATH(r.set_tile(4, Tile<uint16_t>::filled(0)), "past the raster's tiles");
}
#endif

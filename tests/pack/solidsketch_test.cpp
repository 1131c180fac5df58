// The solid archive's order and block boundaries: sketches find alike
// files, the order puts them side by side, and cuts fall between files that
// share little.
#include "solidsketch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

std::string noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random() & 0xFF);
    return bytes;
}

filesketch sketchof(const std::string& bytes)
{
    sketcher s;
    // In two pieces: a chunk runs on across them.
    size_t half = bytes.size() / 2;
    s.add(reinterpret_cast<const unsigned char*>(bytes.data()), half);
    s.add(reinterpret_cast<const unsigned char*>(bytes.data()) + half, bytes.size() - half);
    return s.finish();
}

TEST(SolidSketch, AlikeByContentNotByPlace)
{
    std::string a = noise(200000, 1);
    std::string b = noise(200000, 2);
    EXPECT_EQ(similarity(sketchof(a), sketchof(a)), 1.0);
    // The same content shifted by bytes put before it, and changed in a few
    // places: most chunks stay the same.
    std::string shifted = "a header of some length" + a;
    for (size_t at = 1000; at < shifted.size(); at += 50000) shifted[at] ^= 0x55;
    EXPECT_GE(similarity(sketchof(a), sketchof(shifted)), 0.6);
    EXPECT_LE(similarity(sketchof(a), sketchof(b)), 0.1);
    // Half of it shared.
    EXPECT_GE(similarity(sketchof(a), sketchof(a.substr(0, 100000) + b.substr(0, 100000))), 0.15);
    filesketch empty = sketchof("");
    EXPECT_TRUE(empty.empty);
    EXPECT_EQ(similarity(empty, empty), 0.0);
    EXPECT_FALSE(sketchof("x").empty);
}

TEST(SolidSketch, OrderPutsAlikeFilesSideBySide)
{
    // In the base order two families alternate; an empty file comes first.
    std::string one = noise(60000, 3), two = noise(80000, 4);
    std::vector<std::string> files = {"", one, two, one + "tail", "head" + two, one.substr(100)};
    std::vector<uint64_t> sizes;
    std::vector<filesketch> sketches;
    for (const std::string& f : files) {
        sizes.push_back(f.size());
        sketches.push_back(sketchof(f));
    }
    // The empty file, alike to nothing, keeps its place; each family
    // follows its first file.
    std::vector<size_t> order = similarorder(sizes, sketches);
    ASSERT_EQ(order.size(), files.size());
    EXPECT_EQ(std::vector<size_t>(order.begin(), order.begin() + 2), (std::vector<size_t>{0, 1}));
    std::vector<size_t> family(order.begin() + 2, order.begin() + 4);
    std::sort(family.begin(), family.end());
    EXPECT_EQ(family, (std::vector<size_t>{3, 5}));
    EXPECT_EQ(std::vector<size_t>(order.begin() + 4, order.end()), (std::vector<size_t>{2, 4}));
    EXPECT_TRUE(similarorder({}, {}).empty());
}

TEST(SolidSketch, OnlyTheLargestFilesAreCompared)
{
    // One more than are compared: the smallest follows them.
    size_t count = SKETCH_MOST_FILES + 1;
    std::vector<uint64_t> sizes(count, 10);
    sizes[0] = 5;
    std::vector<filesketch> sketches(count);
    std::vector<size_t> order = similarorder(sizes, sketches);
    ASSERT_EQ(order.size(), count);
    EXPECT_EQ(order.back(), 0u);
    EXPECT_EQ(order.front(), 1u);
}

struct CutRow {
    const char* label;
    std::vector<uint64_t> sizes;
    std::vector<double> alike;
    size_t count;
    uint64_t largest;
    std::vector<uint64_t> blocks;
};

TEST(SolidSketch, CutsFallBetweenFilesThatShareLittle)
{
    const CutRow rows[] = {
        {"one block", {10, 10}, {0, 1}, 1, 100, {20}},
        {"at the least alike boundary near the even cut", {18, 4, 18}, {0, 1, 0.2}, 2, 100, {22, 18}},
        {"through a file where no boundary is near", {30, 10}, {0, 0}, 2, 100, {20, 20}},
        {"no block above the largest", {18, 4, 18}, {0, 1, 0.2}, 2, 21, {20, 20}},
        {"not before an empty file", {18, 0, 4, 18}, {0, 0, 1, 0.5}, 2, 100, {22, 18}},
        {"equally alike: the nearest", {19, 5, 16}, {0, 0.5, 0.5}, 2, 100, {19, 21}},
        {"three blocks", {10, 10, 10, 10, 10, 10}, {0, 1, 0, 1, 0, 1}, 3, 100, {20, 20, 20}},
        {"nothing to cut", {0, 0}, {0, 0}, 2, 100, {}},
    };
    for (const CutRow& row : rows)
        EXPECT_EQ(solidcuts(row.sizes, row.alike, row.count, row.largest), row.blocks) << row.label;
}

} // namespace

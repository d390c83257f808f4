/*
 * Checks the table of OpenGL function pointers and the wrappers that call through it, mostly
 * against a recording fake instead of a driver. The table is global state shared by the tests, so
 * those that call a wrapper fill it first. A call then runs from wrapper to slot to fake, which
 * logs its arguments for comparison.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tarnel/graphics/elapsed_query.h"
#include "tarnel/native/gl.h"
#include "tarnel_gl_fake/recording_gl.h"

namespace gl = tarnel::native::gl;
using tarnel_gl_fake::call;
using testing::ElementsAre;

namespace {

std::size_t slot(gl::EntryPoint entry) { return static_cast<std::size_t>(entry); }

TEST(GlTable, HasEveryEntryPointOnce) {
  EXPECT_EQ(gl::entry_point_count, 130u);
  // A set drops duplicates, so its size equals the count only if all names differ.
  std::set<std::string_view> names(gl::entry_point_names.begin(), gl::entry_point_names.end());
  EXPECT_EQ(names.size(), gl::entry_point_count);
}

TEST(GlTable, LookupThatFindsNothingLeavesOnlyThatSlotEmpty) {
  tarnel_gl_fake::RecordingGl fake;
  // The names passed here are the ones the fake leaves unresolved.
  fake.install({"glGetStringi"});
  for (std::size_t i = 0; i < gl::entry_point_count; ++i) {
    // Compares two conditions, so it fails both for a wrongly empty slot and for a wrongly filled
    // one.
    EXPECT_EQ(gl::pfns[i] == nullptr, i == slot(gl::EntryPoint::glGetStringi)) << gl::entry_point_names[i];
  }
}

TEST(GlTable, WrapperPassesArgumentsAndResultUnchanged) {
  tarnel_gl_fake::RecordingGl fake;
  fake.install();
  fake.uniform_locations["u_color"] = 7;
  gl::glBindTexture(GL_TEXTURE_2D, 42);
  gl::glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  gl::glClearColor(0.5f, 0.25f, 1.0f, 0.0f);
  EXPECT_EQ(gl::glGetUniformLocation(3, "u_color"), 7);
  EXPECT_EQ(gl::glGetUniformLocation(3, "u_other"), -1);
  EXPECT_THAT(fake.calls_named({"glBindTexture", "glColorMask", "glClearColor"}),
              ElementsAre(call("glBindTexture", GL_TEXTURE_2D, 42), call("glColorMask", 1, 0, 1, 0),
                          call("glClearColor", 0.5f, 0.25f, 1.0f, 0.0f)));
}

TEST(GlTableDeathTest, CallingAMissingEntryPointStops) {
  tarnel_gl_fake::RecordingGl fake;
  fake.install({"glGetStringi"});
  EXPECT_DEATH(gl::glGetStringi(GL_EXTENSIONS, 0), "OpenGL function glGetStringi is not loaded");
}

TEST(GlTableDeathTest, CallingBeforeLoadingStops) {
  // A lookup that finds nothing also empties slots filled by an earlier test in the same process.
  gl::load_gl_funcs([](const char*) -> void* { return nullptr; });
  EXPECT_DEATH(gl::glFlush(), "OpenGL function glFlush is not loaded");
}

TEST(GlTable, DefaultLookupOpensLibGl) {
  EXPECT_NE(gl::get_proc_address("glClear"), nullptr);
  EXPECT_NE(gl::get_proc_address("glVertexAttribDivisor"), nullptr);
  EXPECT_EQ(gl::get_proc_address("glNoSuchFunctionAnywhere"), nullptr);
}

TEST(ElapsedQuery, CreatesItsQueryNameOnce) {
  tarnel_gl_fake::RecordingGl fake;
  fake.install();
  tarnel::graphics::ElapsedQuery query;
  query.begin_query();
  query.end_query();
  query.begin_query();
  query.end_query();
  // Two rounds must share one generated name; the calls below show it as 1 both times.
  EXPECT_EQ(fake.count("glGenQueries"), 1u);
  EXPECT_EQ(query.gl_query(), 1u);
  EXPECT_THAT(fake.calls_named({"glBeginQuery", "glEndQuery"}),
              ElementsAre(call("glBeginQuery", 0x88BF, 1), call("glEndQuery", 0x88BF),
                          call("glBeginQuery", 0x88BF, 1), call("glEndQuery", 0x88BF)));
}

}  // namespace

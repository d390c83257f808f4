// Guest HTTP: key_down(scenario, port, method) starts a request to the loopback server on that
// port; every frame polls it and logs the reply ("[game log] reply {...}"), then a second poll and
// one of an id never issued ("[game log] again -1 -1").
#include "guest.h"

static int pending = -1;

static int text(const char* s) { return js_create_string(s, strlen(s)); }

EXPORT(mavik_init) void mavik_init(void) {}

EXPORT(mavik_key_down) void mavik_key_down(int scenario, int port, int method) {
  char url[128];
  char* out = append_number(append_text(url, "http://127.0.0.1:"), port);
  int body = text("");
  int headers = js_create_object();
  switch (scenario) {
    case 1:  // headers A and B, no body
      append_text(out, "/echo");
      js_set_field_string(headers, "A", 1, "1", 1);
      js_set_field_string(headers, "B", 1, "2", 1);
      break;
    case 2:  // a body
      append_text(out, "/echo");
      body = text("posted");
      break;
    case 3: append_text(out, "/missing"); break;
    case 4:  // a headers id naming a String sends no headers
      append_text(out, "/echo");
      headers = text("A: 1");
      break;
    case 5: append_text(out, "/special"); break;
    case 6: append_text(url, "file:///etc/passwd"); break;
    case 7:  // a header that would inject another
      append_text(out, "/echo");
      js_set_field_string(headers, "A", 1, "1\r\nInjected: yes", 16);
      break;
    case 8: append_text(out, "/empty"); break;
  }
  pending = http_make_request(method, text(url), body, headers);
  char line[32];
  append_number(append_text(line, "request "), pending);
  console_log(line);
}

EXPORT(mavik_frame) int mavik_frame(void) {
  if (pending < 0) return -1;
  const int reply = http_try_recv(pending);
  if (reply < 0) return -1;
  static char line[4096];
  char* out = append_text(line, "reply ");
  const int length = js_buf_length(reply);
  if (length < 4000) {
    js_unwrap_to_buf(reply, out, (u32)length);
    out[length] = 0;
  }
  console_log(line);
  // A reply is handed out once; an id never issued has none either.
  out = append_number(append_text(line, "again "), http_try_recv(pending));
  append_number(append_text(out, " "), http_try_recv(pending + 1000));
  console_log(line);
  pending = -1;
  return -1;
}

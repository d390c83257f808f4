;; Its start function calls imports before the host has bound the memory: they must do nothing.
(module
  (import "env" "sapp_set_cursor" (func $cursor (param i32 i32)))
  (import "env" "glGetString" (func $string (param i32) (result i32)))
  (import "env" "js_create_string" (func $create (param i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 16) "pointer")
  (func $start
    (call $cursor (i32.const 16) (i32.const 7))
    (drop (call $string (i32.const 0x1F02)))
    (drop (call $create (i32.const 16) (i32.const 7))))
  (start $start)
  (func (export "allocate_vec_u8") (param i32) (result i32) (i32.const 1024))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.const -1)))

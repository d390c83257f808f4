;; A module whose allocator hands out the host's scratch buffer at load and then never returns:
;; the text delivered to mavik_text_input is never placed.
(module
  (import "env" "console_log" (func $log (param i32)))
  (memory (export "memory") 1)
  (data (i32.const 64) "looping in allocate_vec_u8\00")
  (func (export "allocate_vec_u8") (param $size i32) (result i32)
    (if (i32.eq (local.get $size) (i32.const 256)) (then (return (i32.const 1024))))
    (call $log (i32.const 64))
    (loop $again (br $again))
    (i32.const 0))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.const -1))
  (func (export "mavik_resize") (param i32 i32 f32))
  (func (export "mavik_text_input") (param i32 i32)))

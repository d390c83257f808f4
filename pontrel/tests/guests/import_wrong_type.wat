;; glClear takes one i32; this guest declares two.
(module
  (import "env" "glClear" (func (param i32 i32)))
  (memory (export "memory") 1)
  (func (export "allocate_vec_u8") (param i32) (result i32) (i32.const 1024))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.const -1)))

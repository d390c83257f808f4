;; mavik_frame with the signature () -> () instead of () -> i32.
(module
  (memory (export "memory") 1)
  (func (export "allocate_vec_u8") (param i32) (result i32) (i32.const 1024))
  (func (export "mavik_init"))
  (func (export "mavik_frame")))

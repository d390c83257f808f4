(module
  (func (export "allocate_vec_u8") (param i32) (result i32) (i32.const 0))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.const -1)))

;; Its start function traps while the module is instantiated.
(module
  (memory (export "memory") 1)
  (func $start unreachable)
  (start $start)
  (func (export "allocate_vec_u8") (param i32) (result i32) (i32.const 1024))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.const -1)))

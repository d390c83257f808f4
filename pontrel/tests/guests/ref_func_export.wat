;; A guest whose `ref.func` names a function that only its export declares: without that export
;; the module does not validate. Its frame returns -2 (the reference is not null; no texture).
(module
  (memory (export "memory") 1)
  (func $target (export "target") (result i32) (i32.const 9))
  (func (export "allocate_vec_u8") (param $size i32) (result i32) (i32.const 1024))
  (func (export "mavik_init"))
  (func (export "mavik_frame") (result i32) (i32.sub (i32.const -2) (ref.is_null (ref.func $target)))))

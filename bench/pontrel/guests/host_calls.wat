;; mavik_key_down(n, kind, 0) makes every later frame call one host import n times: kind 0 a
;; stateless one (isKeyDown), kind 1 one that reads the guest's host state (canvas_width).
(module
  (import "env" "isKeyDown" (func $is_key_down (param i32) (result i32)))
  (import "env" "canvas_width" (func $canvas_width (result i32)))
  (memory (export "memory") 1)
  (global $count (mut i32) (i32.const 0))
  (global $kind (mut i32) (i32.const 0))
  (global $sink (mut i32) (i32.const 0))
  (func (export "allocate_vec_u8") (param i32) (result i32) (i32.const 1024))
  (func (export "mavik_init"))
  (func (export "mavik_key_down") (param $n i32) (param $kind i32) (param i32)
    (global.set $count (local.get $n))
    (global.set $kind (local.get $kind)))
  (func (export "mavik_frame") (result i32)
    (local $i i32)
    (local.set $i (global.get $count))
    (block $done
      (loop $next
        (br_if $done (i32.eqz (local.get $i)))
        (if (global.get $kind)
          (then (global.set $sink (i32.add (global.get $sink) (call $canvas_width))))
          (else (global.set $sink (i32.add (global.get $sink) (call $is_key_down (local.get $i))))))
        (local.set $i (i32.sub (local.get $i) (i32.const 1)))
        (br $next)))
    (i32.const -1)))

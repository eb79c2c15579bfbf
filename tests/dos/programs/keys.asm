; Prints every key it reads through INT 16h, as "char:scan " in hex, after
; a peek (01h, which must not take the key), until Esc; then six more keys
; past the end of the script. The exit code is the count of Esc-ended keys
; read before Esc, so a peek that consumed a key would show.
        org     100h
        xor     bp, bp
.loop:  mov     ah, 01h
        int     16h
        jz      .fail             ; a script key is always waiting
        mov     si, ax
        mov     ah, 00h
        int     16h
        cmp     ax, si
        jne     .fail
        call    show
        inc     bp
        cmp     ah, 1
        jne     .loop
        mov     cx, 6
.more:  push    cx
        mov     ah, 10h
        int     16h
        call    show
        pop     cx
        loop    .more
        mov     ax, bp
        mov     ah, 4Ch
        int     21h
.fail:  mov     ax, 4CFFh
        int     21h

show:   push    ax
        mov     dl, al
        call    hex
        mov     dl, ':'
        mov     ah, 2
        int     21h
        pop     ax
        push    ax
        mov     dl, ah
        call    hex
        mov     dl, ' '
        mov     ah, 2
        int     21h
        pop     ax
        ret

hex:    push    dx
        shr     dl, 4
        call    digit
        pop     dx
        and     dl, 0Fh
digit:  add     dl, '0'
        cmp     dl, '9'
        jbe     .out
        add     dl, 'A' - '0' - 10
.out:   mov     ah, 2
        int     21h
        ret

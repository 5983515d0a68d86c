# fish completion for fenwisk
# Options; files as the operands once an -e makes them files, and nothing
# for element arguments, which are names in the document.

function __fenwisk_file_form
    for word in (commandline -opc)[2..-1]
        if test "$word" = --
            return 1
        end
        if string match -qr -- '^(-[nqlh0]*e|--el)' $word
            return 0
        end
    end
    return 1
end

complete -c fenwisk -n 'not __fenwisk_file_form' -f
complete -c fenwisk -s h -d 'Show the usage'
complete -c fenwisk -l help -d 'Show the usage, file forms and long options'
complete -c fenwisk -l version -d 'Show the version'
complete -c fenwisk -s N -x -d 'Register a namespace (prefix=URI)'
complete -c fenwisk -s n -d 'Normalize space as well as trim'
complete -c fenwisk -s q -l quiet -d 'Say no warnings and notes'
complete -c fenwisk -s e -l element -x -d 'An element to trim space on'
complete -c fenwisk -l in-place -d 'Replace each file that changes'
complete -c fenwisk -l check -d 'Say where files would change'
complete -c fenwisk -l diff -d 'With --check: a unified diff'
complete -c fenwisk -s l -l list -d 'Only the names of the files'
complete -c fenwisk -s 0 -l null -d 'Names end with NUL'
complete -c fenwisk -l files-from -r -F -d 'Also the files named in a list'
complete -c fenwisk -l include -x -d 'In directories, the files matching'
complete -c fenwisk -l exclude -x -d 'In directories, not those matching'
complete -c fenwisk -l stdin-filename -r -d 'The name of - in messages'
complete -c fenwisk -l follow-links -d 'Follow links to files outside the tree'
complete -c fenwisk -l hidden -d 'Walk hidden directories too'
complete -c fenwisk -l editorconfig -d 'The rules from .editorconfig'
complete -c fenwisk -s j -l jobs -x -d 'Files at once'
complete -c fenwisk -l preserve-formatting -d "Write the input's own bytes"
complete -c fenwisk -l relax-limits -d "Lift libxml2's limits"
complete -c fenwisk -l stream -d 'Trim as the document is read'
complete -c fenwisk -l respect-xml-space -d 'Leave elements under xml:space="preserve" alone'

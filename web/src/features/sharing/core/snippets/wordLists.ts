// The words each tokenizer colours, exactly as listed (case matters where noted).

const words = (list: string): ReadonlySet<string> => new Set(list.split(' '));

export const SCRIPT_KEYWORDS_IN_ORDER: readonly string[] = (
  'function const let var class extends new this super import export from as default if else for while do switch ' +
  'case break continue return throw try catch finally typeof instanceof in of async await yield static public private ' +
  'protected readonly abstract interface type enum namespace module declare implements'
).split(' ');
export const SCRIPT_KEYWORDS = new Set(SCRIPT_KEYWORDS_IN_ORDER);
export const SCRIPT_BUILTINS = words(
  'console Math JSON Object Array String Number Boolean Date Promise Map Set Symbol Error window document process require module globalThis',
);

export const PYTHON_KEYWORDS = words(
  'def class import from as if elif else for while return lambda with try except finally raise pass break continue ' +
    'global nonlocal yield async await in is not and or del assert',
);
export const PYTHON_BUILTINS = words(
  'print len range str int float bool list dict tuple set open input isinstance issubclass type enumerate zip map ' +
    'filter sorted reversed sum min max abs round self cls super staticmethod classmethod property',
);

/** Compared in lower case. */
export const SHELL_KEYWORDS = words(
  'if else elif fi then for do done while until case esac in function return break continue exit goto call set ' +
    'setlocal endlocal rem pause choice shift popd pushd start title color param foreach',
);
/** Compared in lower case. */
export const SHELL_COMMANDS = words(
  'echo cd ls cat grep sed awk find tar curl wget npm node pnpm yarn git docker pip python python3 sudo chmod chown ' +
    'mkdir rm rmdir cp mv touch export source read printf test xargs head tail sort uniq wc tr cut paste diff tee dir ' +
    'copy move del type cls where tasklist taskkill net sc reg wmic powershell pwsh write-host write-output ' +
    'get-childitem get-content set-content select-object where-object foreach-object invoke-expression',
);

/** Compared in lower case. */
export const SQL_KEYWORDS = words(
  'select from where insert into update set delete create drop alter table index view database schema grant revoke ' +
    'join left right inner outer full on as and or not null is in between like exists distinct order by group having ' +
    'limit offset union all case when then else end primary key foreign references default unique constraint add ' +
    'column values if with using show describe explain',
);
